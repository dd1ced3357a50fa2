#include "dlg_verifica.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

#include "blob.h"
#include "dlg_verifica_ids.h"
#include "dlg_verifica_view.h"
#include "driver.h"
#include "finger_names.h"
#include "fp_notify_message.h"
#include "hands_picture.h"
#include "lector.h"
#include "platform/cp1252.h"
#include "platform/user_prompt.h"
#include "sample.h"
#include "trace.h"

namespace verifica {
namespace {

constexpr const char* kDialogClass = "#32770";
constexpr platform::UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr unsigned MB_ICONHAND = platform::MB_ICONERROR;
constexpr QRgb kHighlight = qRgb(255, 128, 64);
constexpr const char* kFemenino = "Femenino";

std::uint32_t ReadU32LE(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The entries of the person record the dialog looks at.
int EntriesInUse(const CPersona& person) {
  return std::clamp(person.nDedos, 0, static_cast<int>(kMaxDedos));
}

// Halves rounded down, also below zero.
int HalfDown(int v) {
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

}  // namespace

// The dialog's window: its messages go to the dialog while that lives.
class CDlgVerificaWnd : public platform::CWindow {
 public:
  explicit CDlgVerificaWnd(CDlgVerifica* dlg) : dlg_(dlg) {}
  platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam,
                            platform::LPARAM lParam) override {
    if (dlg_) return dlg_->WndProc(msg, wParam, lParam);
    if (msg == WM_FPNOTIFY && wParam == RDR_WN_COMPLETED)
      RdrBufferFree(reinterpret_cast<void*>(lParam));
    return 0;
  }
  void Detach() { dlg_ = nullptr; }

 private:
  CDlgVerifica* dlg_;
};

CDlgVerifica::CDlgVerifica(const CPersona& person, double SecLevel, CVerificaSettings settings)
    : person_(person), SecLevel_(SecLevel), settings_(std::move(settings)) {
  hands_ = artwork::HandsPicture();
  yellowLight_ = artwork::LightPicture(artwork::Light::kYellow);
  redLight_ = artwork::LightPicture(artwork::Light::kRed);
  const int entries = EntriesInUse(person_);
  for (int i = 0; i < entries; ++i) {
    const std::vector<std::uint8_t>& wire = person_.Dedos[static_cast<std::size_t>(i)].Template;
    if (wire.empty()) continue;
    // A length that runs past the entry's bytes loads an empty slot, so that the slots stay
    // aligned with the entries that carry a template.
    std::uint32_t k = wire.size() >= 4 ? ReadU32LE(wire.data()) : 0;
    std::span<const std::uint8_t> cipher;
    if (wire.size() >= 4 && k <= wire.size() - 4) cipher = std::span(wire).subspan(4, k);
    const int hr = templates_.Add(cipher);
    LogMsg("-->LoadTemplates: i=%d, k=%d, hr=%.08X", i, static_cast<int>(k),
           static_cast<unsigned>(hr));
  }
}

CDlgVerifica::~CDlgVerifica() {
  if (capturing_) {
    capturing_ = false;
    if (CLector* lector = Driver().Lector) lector->StopAcquisitionFor(hWnd_);
  }
  if (view_) view_->hide();
  view_.reset();
  if (auto* w = dynamic_cast<CDlgVerificaWnd*>(platform::WindowFromHandle(hWnd_))) {
    w->Detach();
    platform::DestroyWindow(hWnd_);
  }
}

bool CDlgVerifica::Create(const std::string& title) {
  if (!platform::IsWindowClassRegistered(kDialogClass)) platform::RegisterWindowClass(kDialogClass);
  hWnd_ = platform::CreateWindow<CDlgVerificaWnd>(kDialogClass, title, 0, this);
  if (!hWnd_) return false;
  // Widgets need a QApplication; without one the dialog works unseen.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    view_ = std::make_unique<CDlgVerificaView>(hWnd_);
    view_->setWindowTitle(QString::fromStdString(platform::Cp1252ToUtf8(title)));
    view_->setWindowIcon(QGuiApplication::windowIcon());
  }
  OnInitDialog();
  if (view_ && !closed_) {
    view_->ShowCentred();
    PlaceOnScreen();
  }
  return true;
}

int CDlgVerifica::RunLoop() {
  if (closed_) return result_;
  // A quit from elsewhere ends the loop without a close of the dialog's own.
  if (!loop_.Run() && !closed_) CloseDialog(kCancelled);
  return result_;
}

void CDlgVerifica::CloseDialog(int result) {
  if (closed_) return;
  LogMsg("-->CDlgVerifica::CloseDialog (%d)", result);
  closed_ = true;
  result_ = result;
  // Only hidden: the close may come from one of the widget's own handlers (the button's click,
  // a key); the widget goes with the dialog.
  if (view_) view_->hide();
  if (auto* w = dynamic_cast<CDlgVerificaWnd*>(platform::WindowFromHandle(hWnd_))) {
    w->Detach();
    platform::DestroyWindow(hWnd_);
  }
  platform::EndModalLoop(loop_.Id(), result);
}

platform::LRESULT CDlgVerifica::WndProc(platform::UINT msg, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
  switch (msg) {
    case WM_FPNOTIFY:
      switch (wParam) {
        case RDR_WN_COMPLETED: {
          // The record is ours once delivered: it goes back to the reader library whatever
          // happens.
          std::unique_ptr<CSampleRecord, void (*)(void*)> record(
              reinterpret_cast<CSampleRecord*>(lParam), RdrBufferFree);
          if (record && !closed_) OnSample(*record);
          break;
        }
        case RDR_WN_DISCONNECT:
          OnDevDisconnected(reinterpret_cast<const RdrGuid*>(lParam));
          break;
        case RDR_WN_RECONNECT:
          OnDevConnected(reinterpret_cast<const RdrGuid*>(lParam));
          break;
        case RDR_WN_FINGER_TOUCHED:
          OnTouch();
          break;
        default:
          break;
      }
      return 0;
    case WM_QUERYNEWPALETTE:
      LogMsg("-->[DedalSvc] WM_QUERYNEWPALETTE");
      return 0;
    case platform::WM_COMMAND:
      if (platform::LoWord(wParam) == static_cast<std::uint32_t>(kIdCancel))
        CloseDialog(kCancelled);
      return 0;
    case platform::WM_CLOSE:
      CloseDialog(kCancelled);
      return 0;
    case platform::WM_DESTROY:
      // Destroyed from elsewhere: the dialog cannot go on without its window.
      hWnd_ = 0;
      CloseDialog(kCancelled);
      return 0;
    default:
      return 0;
  }
}

void CDlgVerifica::OnInitDialog() {
  LogMsg("CDlgVerifica::OnInitDialog");
  const int entries = EntriesInUse(person_);
  nTemplated_ = 0;
  int first = -1;
  for (int i = 0; i < entries; ++i) {
    if (!person_.Dedos[static_cast<std::size_t>(i)].HasTemplate()) continue;
    if (first < 0) first = i;
    ++nTemplated_;
  }
  if (nTemplated_ == 0) return;  // only Cancelar is offered
  finger_ = first;
  fingerNumber_ = ReadFingerNumber(person_.Dedos[static_cast<std::size_t>(first)].Dedo);

  if (view_) {
    view_->SetControlFont(kIdIdentity, DialogFont("MS Sans Serif", 16, 9));
    view_->SetControlFont(kIdName, DialogFont("MS Sans Serif", 16, 9));
    for (int id : {kIdPlace, kIdWhichFinger, kIdOnReader})
      view_->SetControlFont(id, DialogFont("Arial", 24, 10));
    view_->SetControlFont(kIdMismatch, DialogFont("MS Sans Serif", 9, 6));
  }

  char line[512];
  const std::string label = settings_.idRut.empty() ? "RUT" : settings_.idRut;
  std::snprintf(line, sizeof line, "%s:  %s", label.c_str(), person_.Rut.Display().c_str());
  SetText(kIdIdentity, line);
  std::snprintf(line, sizeof line, "%s:  %s", person_.Sexo == kFemenino ? "Sr(it)a" : "Sr",
                person_.Nombre.c_str());
  SetText(kIdName, line);
  if (nTemplated_ < 2) {
    SetText(kIdPlace, "Por favor, coloque su dedo");
    SetText(kIdWhichFinger, std::string(FingerName(fingerNumber_)));
  } else {
    SetText(kIdPlace, "Por favor, coloque alguno");
    SetText(kIdWhichFinger, "de los dedos destacados");
  }
  SetText(kIdOnReader, "sobre el lector");
  std::snprintf(line, sizeof line, "T=%d.%.03d secs", person_.msExchange / 1000,
                person_.msExchange % 1000);
  SetText(kIdTiming, line);

  QImage blank(kPictureWidth, kPictureHeight, QImage::Format_Indexed8);
  blank.setColorTable({qRgb(255, 255, 255)});
  blank.fill(0);
  if (view_) view_->SetPicture(kIdFingerprint, blank);

  using artwork::kFirstFingerEntry;
  for (int e = kFirstFingerEntry; e < kFirstFingerEntry + artwork::kFingerEntries; ++e)
    hands_.setColor(e, qRgb(255, 255, 255));
  for (int i = 0; i < entries; ++i) {
    const CDedo& dedo = person_.Dedos[static_cast<std::size_t>(i)];
    if (!dedo.HasTemplate()) continue;
    // A finger number the hands do not have is left out.
    const int number = ReadFingerNumber(dedo.Dedo);
    if (number < 0 || number >= static_cast<int>(settings_.FingerOrder.size())) continue;
    const int place = settings_.FingerOrder[static_cast<std::size_t>(number)];
    if (place < 0 || place >= artwork::kFingerEntries) continue;
    hands_.setColor(kFirstFingerEntry + place, kHighlight);
  }
  if (view_) view_->SetPicture(kIdHands, hands_);

  CLector* reader = Driver().Lector;
  if (reader) {
    capturing_ = true;
    reader->StartAcquisition(hWnd_);
  }
  LogMsg("[CDlgVerifica.OnInitDialog] listo: Lector=%.08X '%s', m_hWnd=%.08X", TraceId(reader),
         reader ? reader->serial.c_str() : "", hWnd_);
}

void CDlgVerifica::PlaceOnScreen() {
  if (settings_.xDelta == 0 && settings_.yDelta == 0) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !view_) return;
  const QRect whole = screen->geometry();
  const QSize frame = view_->frameGeometry().size();
  view_->move(HalfDown(whole.width() - frame.width()) + settings_.xDelta,
              HalfDown(whole.height() - frame.height()) + settings_.yDelta);
}

void CDlgVerifica::OnTouch() {
  LogMsg("[CDlgVerifica.OnTouch]");
  if (view_) view_->SetPicture(kIdFingerprint, QImage());
}

void CDlgVerifica::OnSample(const CSampleRecord& record) {
  CSample sample;
  const int erc =
      sample.Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  LogMsg("[CDlgVerifica.OnSample] Sample.Create erc=%d", erc);
  ShowPic(sample);
  int quality = 0;
  const int ercVer = sample.GetVerTemp(quality);
  LogMsg("[CDlgVerifica.OnSample] GetVerTemp erc=%d, qual=%d", ercVer, quality);
  const int matches = templates_.Verify(sample.VerTemp.Temp.get(), SecLevel_);
  DoVerifyDone(quality, matches);
}

void CDlgVerifica::ShowPic(CSample& sample) {
  const void* control = view_ ? static_cast<const void*>(view_.get()) : nullptr;
  LogMsg("[CDlgVerifica.ShowPic] hPic=%.08X, w=%d, h=%d", TraceId(control), kPictureWidth,
         kPictureHeight);
  QImage bitmap = sample.GetHBitmap(kPictureWidth, kPictureHeight);
  LogMsg("[CDlgVerifica.ShowPic] hBM=%.08X",
         TraceId(bitmap.isNull() ? nullptr : bitmap.constBits()));
  if (!bitmap.isNull() && view_) view_->SetPicture(kIdFingerprint, bitmap);
  LogMsg("-->listo el ShowPic");
}

void CDlgVerifica::DoVerifyDone(int quality, int matches) {
  const int n = matches != 0 ? templates_.nTemps : 0;
  int i = 0;
  while (i < n && !templates_.Temps[static_cast<std::size_t>(i)].fOk)
    ++i;
  LogMsg("[CDlgVerifica.DoVerifyDone] q=%d, n=%d, i=%d", quality, n, i);
  for (int j = i + 1; j < n; ++j) {
    const CTemplate& slot = templates_.Temps[static_cast<std::size_t>(j)];
    if (slot.fOk && slot.Score < templates_.Temps[static_cast<std::size_t>(i)].Score) i = j;
  }
  const bool fOk = i < n;
  finger_ = fOk ? i : 0;
  platform::MessageBeep(fOk ? platform::MB_OK : MB_ICONHAND);
  LogMsg("[CDlgVerifica.DoVerifyDone] fOk=%s, Quality=%d", fOk ? "true" : "false", quality);
  if (fOk) {
    CloseDialog(kVerified);
    return;
  }
  SetLight(attempt_, artwork::Light::kRed);
  ++attempt_;
  if (attempt_ >= kMaxAttempts) {
    CloseDialog(kNoMatch);
    return;
  }
  SetLight(attempt_, artwork::Light::kYellow);
  char line[160];
  std::snprintf(line, sizeof line,
                "Su huella no corresponde a la registrada\nPor favor, intente por %s vez",
                std::string(RetryOrdinal(attempt_)).c_str());
  SetText(kIdMismatch, line);
}

void CDlgVerifica::OnDevConnected(const RdrGuid* uid) {
  if (!uid) {
    LogMsg("[CDlgVerifica.OnDevConnected] uid=%.08X ''", 0u);
    return;
  }
  CLector reader(*uid);
  LogMsg("[CDlgVerifica.OnDevConnected] uid=%.08X '%s'", TraceId(uid), reader.serial.c_str());
}

void CDlgVerifica::OnDevDisconnected(const RdrGuid* uid) {
  LogMsg("[CDlgVerifica.OnDevDisconnected] uid=%.08X", TraceId(uid));
}

void CDlgVerifica::SetLight(int n, artwork::Light light) {
  if (n < 0 || n >= kMaxAttempts) return;
  lights_[static_cast<std::size_t>(n)] = light;
  static constexpr std::array<int, kMaxAttempts> kLightIds = {kIdLight1, kIdLight2, kIdLight3};
  if (view_)
    view_->SetPicture(kLightIds[static_cast<std::size_t>(n)],
                      light == artwork::Light::kRed ? redLight_ : yellowLight_);
}

void CDlgVerifica::SetText(int id, const std::string& cp1252) {
  if (view_) view_->SetText(id, cp1252);
}

}  // namespace verifica
