#pragma once
// The program's link to the central service: the exchange over the configured servers and
// proxy, and the transactions' context over the process-wide state. Made after Cfg.GetWebServ
// has chosen the servers; it refers to Cfg and the state, so they must outlive it.

#include "dlg_master.h"
#include "transactions.h"

class CCfg;
struct CAppState;

class CCentralLink {
 public:
  CCentralLink(CCfg& cfg, CAppState& app);
  CCentralLink(const CCentralLink&) = delete;
  CCentralLink& operator=(const CCentralLink&) = delete;

  CTxContext& Context() { return ctx_; }

 private:
  CExchangeLink link_;
  CTxContext ctx_;
};
