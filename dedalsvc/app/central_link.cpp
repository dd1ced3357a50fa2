/*
 * Builds the exchange link from the configuration's servers and proxy, then the transaction
 * context over it. link_ must be declared before ctx_, because ctx_'s proxy and exchange refer to
 * link_.
 */
#include "central_link.h"

#include "app_state.h"
#include "config.h"

CCentralLink::CCentralLink(CCfg& cfg, CAppState& app)
    : link_{.Servers = cfg.Servers, .Proxy = cfg.Proxy ? &*cfg.Proxy : nullptr},
      ctx_{.Estacion = *app.Estacion,
           .Params = cfg.Params,
           .Servers = cfg.Servers,
           .Proxy = link_.Proxy,
           .CgiName = cfg.BaseName(),
           .Passphrase = cfg.EnvelopePassphrase(),
           .TimeOut = cfg.TimeOut,
           .SecLevel = app.SecLevel,
           .RunExchange = MakeRunExchange(link_)} {}
