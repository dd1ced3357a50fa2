#include "platform/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <strings.h>
#include <algorithm>
#include <cassert>

#include "platform/last_error.h"

namespace platform {
namespace {

// Handles look like Win32 ones (even, well above zero) and are never reused in a process.
constexpr HWND kFirstHandle = 0x00010010;
constexpr std::uint16_t kFirstAtom = 0xC000;

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::User + 0x100);
const QEvent::Type kQuitMessage = static_cast<QEvent::Type>(QEvent::User + 0x101);
const QEvent::Type kModalEndMessage = static_cast<QEvent::Type>(QEvent::User + 0x102);

class PostedMessageEvent : public QEvent {
 public:
  PostedMessageEvent(HWND h, UINT m, WPARAM w, LPARAM l, PayloadRelease r)
      : QEvent(kPostedMessage), hWnd(h), msg(m), wParam(w), lParam(l), release(r) {}
  // Qt deletes the event after delivery or when its queue is torn down; a payload that no
  // window took goes with it.
  ~PostedMessageEvent() override {
    if (release) release(lParam);
  }
  PostedMessageEvent(const PostedMessageEvent&) = delete;
  PostedMessageEvent& operator=(const PostedMessageEvent&) = delete;
  HWND hWnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  PayloadRelease release;
};

// Receives the posted messages and quit requests from Qt's queue and hands them on.
class MessagePump : public QObject {
 protected:
  bool event(QEvent* e) override;
};

struct ClassEntry {
  std::string name;
  std::uint16_t atom;
};

struct WindowSystem {
  std::map<HWND, std::unique_ptr<CWindow>> windows;
  std::vector<std::unique_ptr<CWindow>> destroyed;  // freed when no window procedure runs
  std::vector<ClassEntry> classes;
  HWND nextHandle = kFirstHandle;
  int dispatchDepth = 0;

  // The running loops, innermost last. A dialog's loop carries its id; a plain loop has 0.
  struct Loop {
    QEventLoop* loop;
    ModalLoopId id;
  };
  std::vector<Loop> loops;
  bool quitPending = false;
  int quitCode = 0;
  // Dialog loops that exist (running or not yet), and the code they were ended with.
  struct ModalState {
    bool ended = false;
    int code = 0;
  };
  std::map<ModalLoopId, ModalState> modal;
  ModalLoopId nextModalId = 1;

  void PostQuitEvent() { QCoreApplication::postEvent(&Pump(), new QEvent(kQuitMessage)); }

  // Ends the innermost loop if it is a dialog's loop whose dialog has ended.
  void EndInnermostIfEnded() {
    if (loops.empty() || loops.back().id == 0) return;
    auto it = modal.find(loops.back().id);
    if (it != modal.end() && it->second.ended) loops.back().loop->exit(0);
  }

  // A loop has returned: a quit still pending goes on to the loop below, and a dialog below
  // that ended while this loop ran ends now.
  void AfterLoop() {
    if (quitPending && !loops.empty()) PostQuitEvent();
    EndInnermostIfEnded();
    ReapIfIdle();
  }

  MessagePump& Pump() {
    if (!pump) pump = std::make_unique<MessagePump>();
    return *pump;
  }

  void ReapIfIdle() {
    if (dispatchDepth == 0 && !destroyed.empty()) {
      auto dead = std::move(destroyed);
      destroyed.clear();
      dead.clear();  // window destructors run here; they may destroy further windows
    }
  }

 private:
  std::unique_ptr<MessagePump> pump;
};

WindowSystem& System() {
  static WindowSystem system;
  return system;
}

CWindow* Lookup(HWND hWnd) {
  auto& windows = System().windows;
  auto it = windows.find(hWnd);
  if (it == windows.end() || it->second->Handle() == 0) return nullptr;
  return it->second.get();
}

// Runs one window procedure call; frees destroyed windows once the outermost call returns.
LRESULT Dispatch(CWindow& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& sys = System();
  ++sys.dispatchDepth;
  LRESULT r = window.WndProc(msg, wParam, lParam);
  --sys.dispatchDepth;
  sys.ReapIfIdle();
  return r;
}

bool MessagePump::event(QEvent* e) {
  auto& sys = System();
  if (e->type() == kPostedMessage) {
    auto* m = static_cast<PostedMessageEvent*>(e);
    if (CWindow* w = Lookup(m->hWnd)) {
      m->release = nullptr;  // the window procedure owns the payload now
      Dispatch(*w, m->msg, m->wParam, m->lParam);
    }
    return true;
  }
  if (e->type() == kQuitMessage) {
    // One quit ends one plain loop, however many requests were posted before it was seen; the
    // dialogs' loops above it end on the way and leave the quit pending.
    if (sys.quitPending && !sys.loops.empty()) {
      if (sys.loops.back().id == 0) sys.quitPending = false;
      sys.loops.back().loop->exit(sys.quitCode);
    }
    return true;
  }
  if (e->type() == kModalEndMessage) {
    sys.EndInnermostIfEnded();
    return true;
  }
  return QObject::event(e);
}

}  // namespace

CWindow::CWindow() = default;
CWindow::~CWindow() = default;

LRESULT CWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hWnd_, msg, wParam, lParam);
}

LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(hWnd);
  return 0;
}

std::uint16_t RegisterWindowClass(const std::string& className) {
  auto& sys = System();
  if (className.empty() || IsWindowClassRegistered(className)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto atom = static_cast<std::uint16_t>(kFirstAtom + sys.classes.size());
  sys.classes.push_back({className, atom});
  SetLastError(ERROR_SUCCESS);
  return atom;
}

bool IsWindowClassRegistered(const std::string& className) {
  const auto& classes = System().classes;
  return std::any_of(classes.begin(), classes.end(), [&](const ClassEntry& c) {
    return strcasecmp(c.name.c_str(), className.c_str()) == 0;
  });
}

void UnregisterAllWindowClasses() {
  System().classes.clear();
}

bool WindowTable::CanCreate(const std::string& className, HWND parent) {
  if (!IsWindowClassRegistered(className)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return false;
  }
  if (parent != 0 && !Lookup(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

HWND WindowTable::Adopt(std::unique_ptr<CWindow> window, const std::string& className,
                        const std::string& title, HWND parent) {
  auto& sys = System();
  HWND h = sys.nextHandle;
  sys.nextHandle += 2;
  CWindow& w = *window;
  w.hWnd_ = h;
  w.parent_ = parent;
  w.className_ = className;
  w.title_ = title;
  sys.windows.emplace(h, std::move(window));
  SetLastError(ERROR_SUCCESS);
  Dispatch(w, WM_CREATE, 0, 0);
  return IsWindow(h) ? h : 0;
}

std::vector<HWND> ChildWindows(HWND hWnd) {
  std::vector<HWND> children;
  for (const auto& [h, w] : System().windows) {
    if (w->Parent() == hWnd && w->Handle() != 0) children.push_back(h);
  }
  return children;  // the map orders by handle, which is creation order
}

namespace {

void SendDestroy(CWindow& w) {
  Dispatch(w, WM_DESTROY, 0, 0);
  for (HWND child : ChildWindows(w.Handle())) {
    if (CWindow* c = Lookup(child)) SendDestroy(*c);
  }
}

void SendNcDestroyAndUnlink(HWND h) {
  for (HWND child : ChildWindows(h))
    SendNcDestroyAndUnlink(child);
  auto& sys = System();
  auto it = sys.windows.find(h);
  if (it == sys.windows.end()) return;
  Dispatch(*it->second, WM_NCDESTROY, 0, 0);
  it = sys.windows.find(h);  // the procedure may have changed the table
  if (it == sys.windows.end()) return;
  WindowTable::DropTimers(*it->second);
  sys.destroyed.push_back(std::move(it->second));
  sys.windows.erase(it);
}

}  // namespace

void WindowTable::MarkDestroying(CWindow& w) {
  w.destroying_ = true;
  for (HWND child : ChildWindows(w.Handle())) {
    if (CWindow* c = Lookup(child)) MarkDestroying(*c);
  }
}

void WindowTable::DropTimers(CWindow& w) {
  w.timers_.clear();
}

bool DestroyWindow(HWND hWnd) {
  auto& sys = System();
  auto it = sys.windows.find(hWnd);
  if (it == sys.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  CWindow& w = *it->second;
  if (WindowTable::IsDestroying(w))
    return true;        // already on its way (WM_CLOSE inside WM_DESTROY and so on)
  ++sys.dispatchDepth;  // keep every object alive until the whole tree has been told
  WindowTable::MarkDestroying(w);
  SendDestroy(w);
  SendNcDestroyAndUnlink(hWnd);
  --sys.dispatchDepth;
  sys.ReapIfIdle();
  return true;
}

bool IsWindow(HWND hWnd) {
  CWindow* w = Lookup(hWnd);
  return w != nullptr && !WindowTable::IsDestroying(*w);
}

CWindow* WindowFromHandle(HWND hWnd) {
  return IsWindow(hWnd) ? Lookup(hWnd) : nullptr;
}

std::size_t WindowCount() {
  return System().windows.size();
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWindow* w = Lookup(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return Dispatch(*w, msg, wParam, lParam);
}

bool PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessage(hWnd, msg, wParam, lParam, nullptr);
}

bool PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, PayloadRelease release) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    if (release) release(lParam);
    return false;
  }
  // Qt takes ownership of the event and deletes it after delivery.
  QCoreApplication::postEvent(&System().Pump(),
                              new PostedMessageEvent(hWnd, msg, wParam, lParam, release));
  return true;
}

bool SetTimer(HWND hWnd, std::uintptr_t id, unsigned ms) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto& slot = WindowTable::Timers(*w)[id];
  if (!slot) {
    slot = std::make_unique<QTimer>();
    // As WM_TIMER: a tick never comes before its interval has passed (Qt's default coarse
    // timers may fire up to 5 % early).
    slot->setTimerType(Qt::PreciseTimer);
    QObject::connect(slot.get(), &QTimer::timeout, [hWnd, id] {
      if (CWindow* target = WindowFromHandle(hWnd)) Dispatch(*target, WM_TIMER, id, 0);
    });
  }
  slot->start(static_cast<int>(std::min<unsigned>(ms, 0x7FFFFFFF)));
  return true;
}

bool KillTimer(HWND hWnd, std::uintptr_t id) {
  CWindow* w = Lookup(hWnd);
  if (!w) return false;
  return WindowTable::Timers(*w).erase(id) > 0;
}

int RunMessageLoop() {
  auto& sys = System();
  // A quit left pending from before is seen once the messages queued ahead of it are handled.
  if (sys.quitPending) sys.PostQuitEvent();
  QEventLoop loop;
  sys.loops.push_back({&loop, 0});
  int code = loop.exec();
  sys.loops.pop_back();
  sys.AfterLoop();
  return code;
}

void PostQuitMessage(int code) {
  auto& sys = System();
  sys.quitPending = true;
  sys.quitCode = code;
  sys.PostQuitEvent();
}

ModalLoop::ModalLoop() : id_(System().nextModalId++) {
  System().modal[id_];
}

ModalLoop::~ModalLoop() {
  System().modal.erase(id_);
}

std::optional<int> ModalLoop::Run() {
  auto& sys = System();
  auto ended = [&]() -> std::optional<int> {
    const auto& state = sys.modal[id_];
    return state.ended ? std::optional<int>(state.code) : std::nullopt;
  };
  if (auto code = ended()) return code;
  if (sys.quitPending) return std::nullopt;  // the program is ending: the dialog does not start
  QEventLoop loop;
  sys.loops.push_back({&loop, id_});
  running_ = true;
  loop.exec();
  running_ = false;
  sys.loops.pop_back();
  sys.AfterLoop();
  return ended();
}

void EndModalLoop(ModalLoopId id, int code) {
  auto& sys = System();
  auto it = sys.modal.find(id);
  if (it == sys.modal.end() || it->second.ended) return;
  it->second.ended = true;
  it->second.code = code;
  // Seen after the messages already queued, as a quit is: what was posted to the dialog's loop
  // before its end is still handled there.
  QCoreApplication::postEvent(&sys.Pump(), new QEvent(kModalEndMessage));
}

int MessageLoopDepth() {
  return static_cast<int>(System().loops.size());
}

}  // namespace platform
