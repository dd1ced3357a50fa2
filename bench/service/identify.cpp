// Identification at scale with the command service running in this process: classes of 1,000,
// 10,000 and 100,000 fingerprint records loaded through "07" requests over loopback (load time,
// the time of each 10,000 records, and the program's resident memory after each), then the search
// of one probe through each class on one and on two threads (from the probe's features to the
// answer), and the "11" of an authenticate command from the sample's arrival.
//
// Templates are enrolled from synthetic prints (fpsynth, four impressions each). A class holds
// the templates of FINGERS other fingers over and over, and the probe's own finger once, as its
// last record: the slowest search that finds a match. A probe of a finger the class does not
// hold gives the search without match.
//
//   identify [FINGERS] [ROUNDS]   (defaults 100 fingers, 5 rounds per case)

#include <QApplication>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "autentica.h"
#include "bench_main_window.h"
#include "clases.h"
#include "driver.h"
#include "estacion.h"
#include "fpreader/rdr.h"
#include "fpsynth/fpsynth.h"
#include "gallery_search.h"
#include "identification.h"
#include "main_sock.h"
#include "patron.h"
#include "platform/window.h"
#include "protocol_client.h"
#include "sample.h"
#include "server.h"
#include "service_messages.h"
#include "service_settings.h"
#include "session_host.h"
#include "synthetic_print.h"
#include "template_key.h"
#include "test_session_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using dedalctl::Bytes;

constexpr int kWidth = 96;  // the picture the authenticate request asks for
constexpr int kHeight = 104;

// The program's state as plain fields (the level in force is set to the driver's default).
using BenchHost = servicetest::TestSessionHost;

std::vector<std::uint8_t> SampleOf(const imageio::GreyImage& image) {
  return fptest::MakeSample(image.width, image.height, fpsynth::kResolutionPpi, image.pixels);
}

// The wire template enrolled from the finger's first four impressions; empty when refused.
Bytes Enrol(const fpsynth::SyntheticFinger& finger) {
  CPatron pattern;
  pattern.New();
  for (int i = 0; i < 4; ++i) {
    CSample s;
    auto bytes = SampleOf(finger.impressions[static_cast<std::size_t>(i)]);
    s.Create(std::make_unique<CBlob>(bytes.data(), static_cast<int>(bytes.size())));
    if (pattern.AddSample(s) < 0) break;
  }
  return pattern.Export(0);
}

void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// "07": one person, one record (finger 1, a short Info).
Bytes AddRutRequest(const std::string& clase, int person, const Bytes& wire) {
  Bytes b = {'0', '7'};
  b.insert(b.end(), clase.begin(), clase.end());
  b.push_back(0);
  const std::string rut = std::to_string(1000000 + person) + "-" + std::to_string(person % 10);
  b.insert(b.end(), rut.begin(), rut.end());
  b.push_back(0);
  const std::string datos = "persona " + std::to_string(person);
  PutU32(b, static_cast<std::uint32_t>(datos.size()));
  b.insert(b.end(), datos.begin(), datos.end());
  b.push_back(1);
  b.push_back(1);
  b.insert(b.end(), wire.begin(), wire.end());  // its length, then the cipher text
  PutU32(b, 4);
  b.insert(b.end(), {'i', 'n', 'f', 'o'});
  return b;
}

Bytes AutenticaRequest(const std::string& clase) {
  char head[19];
  std::snprintf(head, sizeof head, "08%08d%08d", kWidth, kHeight);
  Bytes r(head, head + 18);
  r.insert(r.end(), 9, 0);  // level 0: the program's; not in a terminal session
  r.insert(r.end(), clase.begin(), clase.end());
  r.push_back(0);
  return r;
}

// Resident memory of this process, MiB.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    std::getline(status, key);
  }
  return 0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU time of the whole process (every thread), ms.
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Service {
  service::ServiceSettings settings;
  service::CMainSock mainSock;
  platform::HWND main = 0;
  BenchHost host;
};

// Runs f on the service's thread and waits for it.
template <class F>
void OnServiceThread(F f) {
  QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int fingers = std::max(argc > 1 ? std::atoi(argv[1]) : 100, 2);
  const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 1);

  TemplateKey().Begin("clave del banco de pruebas");
  TemplateKey().Complete();
  if (Driver().Begin() != 0 || Driver().GetContext() != 0) {
    std::fprintf(stderr, "the driver did not start\n");
    return 1;
  }

  // Finger 1 is the probe's, finger 2 a finger no class holds, the rest fill the classes.
  const auto t0 = Clock::now();
  fpsynth::ImpressionOptions options;
  auto set = fpsynth::GenerateSet(20261213, fingers + 2, 5, options, 2);
  std::vector<Bytes> others;
  Bytes own;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i == 1) continue;
    Bytes t = Enrol(set[i]);
    if (t.empty()) continue;
    if (i == 0) {
      own = std::move(t);
    } else {
      others.push_back(std::move(t));
    }
  }
  if (own.empty() || others.empty()) {
    std::fprintf(stderr, "enrolment failed\n");
    return 1;
  }
  CSample probeOwn, probeNone;
  for (auto [sample, finger] : {std::pair{&probeOwn, 0}, std::pair{&probeNone, 1}}) {
    auto bytes = SampleOf(set[static_cast<std::size_t>(finger)].impressions[4]);
    sample->Create(std::make_unique<CBlob>(bytes.data(), static_cast<int>(bytes.size())));
    int quality = 0;
    sample->GetVerTemp(quality);
  }
  if (!probeOwn.VerTemp.Temp || !probeNone.VerTemp.Temp) {
    std::fprintf(stderr, "a probe gave no features\n");
    return 1;
  }
  const Bytes ownSample(probeOwn.Data->Bytes().begin(), probeOwn.Data->Bytes().end());
  std::printf("%zu other fingers' templates and the probe's own, made in %.1f s\n", others.size(),
              MsSince(t0) / 1000.0);

  Service svc;
  svc.settings.Session = &svc.host;
  svc.host.secLevel = Driver().DefSecLevel;
  platform::RegisterWindowClass("BenchMain");
  service::CServer::RegisterClass();
  svc.main = platform::CreateWindow<BenchMainWnd>("BenchMain", "", 0, &svc.mainSock, &svc.settings);
  if (!svc.main || svc.mainSock.Listen(svc.main, 0, WM_SOCKACCEPT)) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }

  std::atomic<bool> finished{false};
  std::thread client([&] {
    dedalctl::Connection c;
    if (!c.Connect("127.0.0.1", svc.mainSock.Port(), std::chrono::seconds(5))) {
      std::printf("cannot connect\n");
      finished = true;
      return;
    }
    const double rssStart = ResidentMiB();
    std::printf("resident memory before loading: %.0f MiB\n", rssStart);
    std::printf(
        "wall time, with the CPU time of the whole process in brackets (two threads: both "
        "threads' CPU time)\n"
        "%8s  %16s  %7s  %8s | search ms (median of %d): match last / no match | \"11\" ms\n",
        "records", "load s", "RSS MiB", "+RSS MiB", rounds);
    double rssBefore = rssStart;
    for (int n : {1000, 10000, 100000}) {
      const std::string name = "clase " + std::to_string(n);
      // Load: every request sent, then every "11" awaited.
      const auto loadStart = Clock::now();
      const double loadCpuStart = ProcessCpuMs();
      Bytes frames;
      int answered = 0;
      bool ok = true;
      // When each further 10,000 replies were in: a load that slows down as the class grows
      // shows here.
      std::vector<double> tenThousands;
      auto answer = [&](const std::optional<Bytes>& reply) {
        ok = reply && reply->size() == 2 && (*reply)[0] == '1';
        if (++answered % 10000 == 0) tenThousands.push_back(MsSince(loadStart));
      };
      for (int i = 0; i < n && ok; ++i) {
        const Bytes& wire = i == n - 1 ? own : others[static_cast<std::size_t>(i) % others.size()];
        Bytes f = dedalctl::Frame(AddRutRequest(name, i, wire));
        frames.insert(frames.end(), f.begin(), f.end());
        if (frames.size() > (1u << 20) || i == n - 1) {
          ok = c.SendAll(frames);
          frames.clear();
        }
        // Keep the replies flowing so neither side's buffers fill.
        while (ok && answered < i - 2000)
          answer(c.Receive(std::chrono::seconds(30)));
      }
      while (ok && answered < n)
        answer(c.Receive(std::chrono::seconds(30)));
      const double loadMs = MsSince(loadStart);
      const double loadCpuMs = ProcessCpuMs() - loadCpuStart;
      if (!ok) {
        std::printf("%8d  loading FAILED after %d replies\n", n, answered);
        break;
      }
      const double rss = ResidentMiB();

      // The search alone, from the probe's features to the answer, on one and two threads.
      double searchMs[2][2] = {}, searchCpuMs[2][2] = {};
      int nVerify[2] = {};
      OnServiceThread([&] {
        CClase* clase = svc.host.clases.Find(name);
        for (int threads : {1, 2}) {
          CGallerySearch search(threads);
          for (int k = 0; k < 2; ++k) {
            CSample& probe = k == 0 ? probeOwn : probeNone;
            std::vector<double> ms, cpu;
            for (int r = 0; r < rounds; ++r) {
              const auto s = Clock::now();
              const double c0 = ProcessCpuMs();
              Identification found =
                  Identify(*clase, search, probe.VerTemp.Temp.get(), Driver().DefSecLevel);
              ms.push_back(MsSince(s));
              cpu.push_back(ProcessCpuMs() - c0);
              nVerify[k] = found.Huella ? found.nVerify : -found.nVerify;
            }
            searchMs[threads - 1][k] = Median(ms);
            searchCpuMs[threads - 1][k] = Median(cpu);
          }
        }
      });

      // The product's path: an authenticate command, the sample posted as the reader posts it,
      // until its "11".
      std::vector<double> e2e;
      if (!c.SendAll(dedalctl::Frame(AutenticaRequest(name)))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int r = 0; r < rounds; ++r) {
        Clock::time_point posted;
        OnServiceThread([&] {
          auto children = platform::ChildWindows(svc.main);
          CSampleRecord* record =
              RdrAllocSampleRecord(ownSample.data(), static_cast<std::uint32_t>(ownSample.size()));
          posted = Clock::now();
          platform::PostMessage(children.back(), WM_FPNOTIFY, RDR_WN_COMPLETED,
                                reinterpret_cast<platform::LPARAM>(record), [](platform::LPARAM l) {
                                  RdrBufferFree(reinterpret_cast<void*>(l));
                                });
        });
        for (;;) {
          auto reply = c.Receive(std::chrono::seconds(30));
          if (!reply || reply->size() < 2) break;
          if ((*reply)[0] == '1' && (*reply)[1] == '1') {
            e2e.push_back(MsSince(posted));
            break;
          }
        }
      }
      std::printf(
          "%8d  %6.2f (%6.2f)  %7.0f  %8.0f | 1 thread %6.1f (%6.1f) / %6.1f (%6.1f), "
          "2 threads %6.1f (%6.1f) / %6.1f (%6.1f) [nVerify %d / %d] | %6.1f\n",
          n, loadMs / 1000.0, loadCpuMs / 1000.0, rss, rss - rssBefore, searchMs[0][0],
          searchCpuMs[0][0], searchMs[0][1], searchCpuMs[0][1], searchMs[1][0], searchCpuMs[1][0],
          searchMs[1][1], searchCpuMs[1][1], nVerify[0], -nVerify[1], Median(e2e));
      if (tenThousands.size() > 1) {
        std::printf("%8s  load s of each 10,000 records:", "");
        for (std::size_t k = 0; k < tenThousands.size(); ++k)
          std::printf(" %.2f", (tenThousands[k] - (k ? tenThousands[k - 1] : 0)) / 1000.0);
        std::printf("\n");
      }
      std::fflush(stdout);
      rssBefore = rss;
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
