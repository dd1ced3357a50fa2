// Capture replies of the command service running in this process, with the real engine: the
// time from a sample's arrival at the connection window to the "02" picture and the "03"
// verification reply (one template, and nine: the most a request carries), and to the "15" WSQ
// picture of a client in a terminal session, for a 388 x 374 picture. Each case runs with
// TCP_NODELAY on (the service's setting) and off. The client runs on another thread; the sample is
// posted on the service's thread as the reader would post it.
//
//   capture [ROUNDS]   (default 30 samples per case)

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_main_window.h"
#include "driver.h"
#include "fpreader/rdr.h"
#include "main_sock.h"
#include "patron.h"
#include "platform/window.h"
#include "protocol_client.h"
#include "sample.h"
#include "server.h"
#include "service_messages.h"
#include "service_settings.h"
#include "synthetic_print.h"
#include "template_key.h"
#include "wsq_library.h"

namespace {

using Clock = std::chrono::steady_clock;
using dedalctl::Bytes;

constexpr int kWidth = 388;
constexpr int kHeight = 374;

fptest::PrintSpec Finger(std::uint64_t seed) {
  fptest::PrintSpec spec;
  spec.seed = seed;
  spec.width = kWidth;
  spec.height = kHeight;
  return spec;
}

// The wire template of finger `seed`, enrolled from four touches.
Bytes EnrolledTemplate(std::uint64_t seed) {
  CPatron pattern;
  pattern.New();
  for (const fptest::Pose& pose : {fptest::Pose{0, 0, 0}, fptest::Pose{12, 20, 0},
                                   fptest::Pose{-10, -15, 10}, fptest::Pose{5, 0, -25}}) {
    CSample s;
    std::vector<std::uint8_t> bytes = fptest::PrintSample(Finger(seed), pose);
    s.Create(std::make_unique<CBlob>(bytes.data(), static_cast<int>(bytes.size())));
    if (pattern.AddSample(s) < 0) break;
  }
  return pattern.Export(0);
}

Bytes VerifyRequest(const std::vector<Bytes>& templates, bool terminalSession) {
  char head[19];
  std::snprintf(head, sizeof head, "03%08d%08d", kWidth, kHeight);
  Bytes r(head, head + 18);
  for (int i = 0; i < 8; ++i)
    r.push_back(0);  // level 0: the driver's default
  r.push_back(static_cast<std::uint8_t>('0' + templates.size()));
  r.push_back(terminalSession ? 1 : 0);
  for (const Bytes& t : templates)
    r.insert(r.end(), t.begin(), t.end());
  return r;
}

struct Percentiles {
  double p50 = 0, p90 = 0;
};

Percentiles Summarise(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

// The service's side: the listener, its settings, and the sample to post.
struct Service {
  service::ServiceSettings settings;
  service::CMainSock mainSock;
  platform::HWND main = 0;
  std::vector<std::uint8_t> sample;
  std::atomic<std::int64_t> postedAt{0};  // Clock ticks of the last post

  // Posts the sample to the newest connection window; runs on the service's thread.
  void PostSample() {
    auto children = platform::ChildWindows(main);
    if (children.empty()) return;
    CSampleRecord* record =
        RdrAllocSampleRecord(sample.data(), static_cast<std::uint32_t>(sample.size()));
    postedAt = Clock::now().time_since_epoch().count();
    platform::PostMessage(children.back(), WM_FPNOTIFY, RDR_WN_COMPLETED,
                          reinterpret_cast<platform::LPARAM>(record),
                          [](platform::LPARAM l) { RdrBufferFree(reinterpret_cast<void*>(l)); });
  }
};

double MsSince(std::int64_t ticks) {
  return std::chrono::duration<double, std::milli>(Clock::now() -
                                                   Clock::time_point(Clock::duration(ticks)))
      .count();
}

struct CaseFigures {
  std::vector<double> picture, done;
  bool ok = true;
};

// One client: the verify request, then `rounds` samples, each waited for until its "03".
CaseFigures RunCase(Service& svc, const std::vector<Bytes>& templates, bool terminalSession,
                    int rounds) {
  CaseFigures f;
  dedalctl::Connection c;
  if (!c.Connect("127.0.0.1", svc.mainSock.Port(), std::chrono::seconds(5)) ||
      !c.SendAll(dedalctl::Frame(VerifyRequest(templates, terminalSession)))) {
    f.ok = false;
    return f;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the command is made
  for (int i = 0; i < rounds + 2; ++i) {
    QMetaObject::invokeMethod(
        qApp, [&svc] { svc.PostSample(); }, Qt::QueuedConnection);
    double picture = -1;
    for (;;) {
      auto reply = c.Receive(std::chrono::seconds(20));
      if (!reply || reply->size() < 2) {
        f.ok = false;
        return f;
      }
      std::string code(reply->begin(), reply->begin() + 2);
      if (code == "04") {
        std::fprintf(stderr, "refused: %s\n", std::string(reply->begin(), reply->end()).c_str());
        f.ok = false;
        return f;
      }
      if (code == "02" || code == "15") picture = MsSince(svc.postedAt);
      if (code == "03") {
        if (i >= 2) {  // the first two warm the caches up
          f.picture.push_back(picture);
          f.done.push_back(MsSince(svc.postedAt));
        }
        break;
      }
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  if (rounds < 5) rounds = 5;

  if (Driver().Begin() != 0 || Driver().GetContext() != 0) {
    std::fprintf(stderr, "the driver did not start\n");
    return 1;
  }
  TemplateKey().Begin("clave del banco de pruebas");
  TemplateKey().Complete();
  WsqLib().SetFolder(DEDAL_WSQ_LIBRARY_DIR);

  Service svc;
  platform::RegisterWindowClass("BenchMain");
  service::CServer::RegisterClass();
  svc.main = platform::CreateWindow<BenchMainWnd>("BenchMain", "", 0, &svc.mainSock, &svc.settings);
  if (!svc.main || svc.mainSock.Listen(svc.main, 0, WM_SOCKACCEPT)) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  // Finger 10 touched again, not as it was enrolled; the other eight templates are other fingers. A
  // request carries at most nine templates (its count is one digit).
  svc.sample = fptest::PrintSample(Finger(10), {6, 8, -6});
  // (Fingers whose touches the engine could not enrol are passed over.)
  std::vector<Bytes> nine;
  for (std::uint64_t seed = 11; seed < 60 && nine.size() < 8; ++seed) {
    Bytes t = EnrolledTemplate(seed);
    if (!t.empty()) nine.push_back(std::move(t));
  }
  std::vector<Bytes> one = {EnrolledTemplate(10)};
  if (one[0].empty() || nine.size() < 8) {
    std::fprintf(stderr, "enrolment failed\n");
    return 1;
  }
  nine.push_back(one[0]);

  std::atomic<bool> finished{false};
  std::thread client([&] {
    std::printf(
        "capture replies, %d x %d picture, %d samples per case (p50 / p90 ms from the "
        "sample's arrival)\n",
        kWidth, kHeight, rounds);
    for (bool noDelay : {true, false}) {
      svc.settings.NoDelay = noDelay;
      struct Case {
        const char* name;
        const std::vector<Bytes>* templates;
        bool terminal;
      };
      for (const Case& k : {Case{"1 template, BMP \"02\"", &one, false},
                            Case{"9 templates, BMP \"02\"", &nine, false},
                            Case{"1 template, WSQ \"15\"", &one, true}}) {
        CaseFigures f = RunCase(svc, *k.templates, k.terminal, rounds);
        if (!f.ok) {
          std::printf("  %-24s TCP_NODELAY %-3s: FAILED (no reply)\n", k.name,
                      noDelay ? "on" : "off");
          continue;
        }
        Percentiles pic = Summarise(f.picture), done = Summarise(f.done);
        std::printf("  %-24s TCP_NODELAY %-3s: picture %6.2f / %6.2f, \"03\" %6.2f / %6.2f\n",
                    k.name, noDelay ? "on" : "off", pic.p50, pic.p90, done.p50, done.p90);
        std::fflush(stdout);
      }
    }
    finished = true;
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (finished) platform::PostQuitMessage(0);
  });
  poll.start(20);
  platform::RunMessageLoop();
  client.join();
  platform::DestroyWindow(svc.main);
  Driver().FreeContext();
  Driver().End();
  return 0;
}
