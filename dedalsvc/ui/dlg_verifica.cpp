/*
 * Runs the fingerprint verification dialog. The constructor decodes each finger entry's template
 * bytes into templates_. OnInitDialog fills the texts, highlights enrolled fingers on the hands
 * picture and starts the reader's acquisition on the dialog's window, which capturing_ records for
 * the destructor. WndProc feeds the reader's WM_FPNOTIFY messages in. Each delivered sample runs
 * through OnSample, ShowPic, templates_.Verify and DoVerifyDone, which either closes verified or
 * turns the current light red and lights the next, closing with kNoMatch after kMaxAttempts.
 */
#include "dlg_verifica.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <optional>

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

// This message is only traced; the dialog handles no palette.
constexpr platform::UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr unsigned MB_ICONHAND = platform::MB_ICONERROR;
// Palette colour given to the hands' entries of enrolled fingers; the others are set to white.
constexpr QRgb kHighlight = qRgb(255, 128, 64);
// Sexo must equal this text exactly for the feminine form of address.
constexpr const char* kFemenino = "Femenino";

std::uint32_t ReadU32LE(const std::uint8_t* p) {
  // Little-endian: the bytes 10 00 00 00 give 16.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The entries of the person record the dialog looks at.
int EntriesInUse(const CPersona& person) {
  // A negative nDedos gives 0 entries; one above kMaxDedos is cut to kMaxDedos.
  return std::clamp(person.nDedos, 0, static_cast<int>(kMaxDedos));
}

// Halves rounded down, also below zero.
int HalfDown(int v) {
  // Integer division truncates toward zero, so negatives need their own form: HalfDown(-3) = -((1
  // + 3) / 2) = -2, which is -1.5 rounded down, while HalfDown(3) = 1.
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

}  // namespace

CDlgVerifica::CDlgVerifica(const CPersona& person, double SecLevel, CVerificaSettings settings)
    : CModalDialogOf(kCancelled),
      person_(person),
      SecLevel_(SecLevel),
      settings_(std::move(settings)) {
  hands_ = artwork::HandsPicture();
  yellowLight_ = artwork::LightPicture(artwork::Light::kYellow);
  redLight_ = artwork::LightPicture(artwork::Light::kRed);
  const int entries = EntriesInUse(person_);
  for (int i = 0; i < entries; ++i) {
    const std::vector<std::uint8_t>& wire = person_.Dedos[static_cast<std::size_t>(i)].Template;
    // An empty template byte vector loads no slot at all, so slot indices count only entries that
    // carry bytes.
    if (wire.empty()) continue;
    // A length that runs past the entry's bytes loads an empty slot, so that the slots stay
    // aligned with the entries that carry a template.
    std::uint32_t k = wire.size() >= 4 ? ReadU32LE(wire.data()) : 0;
    std::span<const std::uint8_t> cipher;
    // For a 10-byte vector, a length of 6 takes bytes 4 to 9, while a length of 7 fails the check
    // and leaves the span empty.
    if (wire.size() >= 4 && k <= wire.size() - 4) cipher = std::span(wire).subspan(4, k);
    // The result is only traced; a failed load does not stop the loop.
    const int hr = templates_.Add(cipher);
    LogMsg("-->LoadTemplates: i=%d, k=%d, hr=%.08X", i, static_cast<int>(k),
           static_cast<unsigned>(hr));
  }
}

CDlgVerifica::~CDlgVerifica() {
  // Zero means OnInitDialog started no acquisition.
  if (capturing_ == 0) return;
  // The reader is looked up again here; with none present, nothing is stopped.
  if (CLector* lector = Driver().Lector) lector->StopAcquisitionFor(capturing_);
}

std::unique_ptr<QWidget> CDlgVerifica::MakeWidget(platform::HWND hDlg) {
  return std::make_unique<CDlgVerificaView>(hDlg);
}

void CDlgVerifica::CloseDialog(int result) {
  EndDialog(result);
}

void CDlgVerifica::OnEnd() {
  // Every way the dialog ends (a cancel, a quit, its window destroyed) is a close.
  LogMsg("-->CDlgVerifica::CloseDialog (%d)", Result());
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
          // A sample that arrives after the dialog has ended is dropped, yet still freed by the
          // holder above.
          if (record && !Ended()) OnSample(*record);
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
      // Every WM_FPNOTIFY, known or not, is reported as handled.
      return 0;
    case WM_QUERYNEWPALETTE:
      LogMsg("-->[DedalSvc] WM_QUERYNEWPALETTE");
      return 0;
    default:
      // The cancel command (the Cancelar button, kIdCancel), WM_CLOSE and the window destroyed
      // from elsewhere end the dialog cancelled.
      return CModalDialogOf::WndProc(msg, wParam, lParam);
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
  // Returning here leaves the texts and pictures unset and starts no acquisition, so capturing_
  // stays 0.
  if (nTemplated_ == 0) return;  // only Cancelar is offered
  finger_ = first;
  fingerNumber_ = ReadFingerNumber(person_.Dedos[static_cast<std::size_t>(first)].Dedo);

  if (CDlgVerificaView* view = View()) {
    // Without settings fonts, a default CLoginFonts is made in place; it lives until the end of
    // this block, which is as long as `fonts` is used.
    const std::optional<CLoginFonts> own =
        settings_.Fonts ? std::nullopt : std::optional<CLoginFonts>(std::in_place);
    const CLoginFonts& fonts = settings_.Fonts ? *settings_.Fonts : *own;
    view->SetControlFont(kIdIdentity, fonts.Large);
    view->SetControlFont(kIdName, fonts.Large);
    for (int id : {kIdPlace, kIdWhichFinger, kIdOnReader})
      view->SetControlFont(id, fonts.Arial);
    view->SetControlFont(kIdMismatch, fonts.Small);
  }

  char line[512];
  // An empty label setting falls back to "RUT".
  const std::string label = settings_.idRut.empty() ? "RUT" : settings_.idRut;
  std::snprintf(line, sizeof line, "%s:  %s", label.c_str(), person_.Rut.Display().c_str());
  SetText(kIdIdentity, line);
  std::snprintf(line, sizeof line, "%s:  %s", person_.Sexo == kFemenino ? "Sr(it)a" : "Sr",
                person_.Nombre.c_str());
  SetText(kIdName, line);
  // One enrolled finger is named; with two or more, the user is sent to the highlighted fingers.
  if (nTemplated_ < 2) {
    SetText(kIdPlace, "Por favor, coloque su dedo");
    SetText(kIdWhichFinger, std::string(FingerName(fingerNumber_)));
  } else {
    SetText(kIdPlace, "Por favor, coloque alguno");
    SetText(kIdWhichFinger, "de los dedos destacados");
  }
  SetText(kIdOnReader, "sobre el lector");
  // msExchange 2345 gives "T=2.345 secs"; "%.03d" pads the milliseconds, so 45 shows as "045".
  std::snprintf(line, sizeof line, "T=%d.%.03d secs", person_.msExchange / 1000,
                person_.msExchange % 1000);
  SetText(kIdTiming, line);

  QImage blank(kPictureWidth, kPictureHeight, QImage::Format_Indexed8);
  // A one-colour palette with every pixel at index 0 gives a white picture.
  blank.setColorTable({qRgb(255, 255, 255)});
  blank.fill(0);
  if (View()) View()->SetPicture(kIdFingerprint, blank);

  using artwork::kFirstFingerEntry;
  // Every finger entry is reset to white first, so only the enrolled fingers keep the highlight.
  for (int e = kFirstFingerEntry; e < kFirstFingerEntry + artwork::kFingerEntries; ++e)
    hands_.setColor(e, qRgb(255, 255, 255));
  for (int i = 0; i < entries; ++i) {
    const CDedo& dedo = person_.Dedos[static_cast<std::size_t>(i)];
    if (!dedo.HasTemplate()) continue;
    // A finger number the hands do not have is left out.
    const int number = ReadFingerNumber(dedo.Dedo);
    if (number < 0 || number >= static_cast<int>(settings_.FingerOrder.size())) continue;
    // Two steps map a finger to the picture: finger number to place through FingerOrder, then
    // place to palette entry kFirstFingerEntry + place. If FingerOrder[3] held 5, finger 3 would
    // recolour entry kFirstFingerEntry + 5.
    const int place = settings_.FingerOrder[static_cast<std::size_t>(number)];
    if (place < 0 || place >= artwork::kFingerEntries) continue;
    hands_.setColor(kFirstFingerEntry + place, kHighlight);
  }
  if (View()) View()->SetPicture(kIdHands, hands_);

  CLector* reader = Driver().Lector;
  if (reader) {
    // Recorded before the start so that the destructor stops the acquisition on this window even
    // if the dialog ends at once.
    capturing_ = hWnd_;
    reader->StartAcquisition(hWnd_);
  }
  LogMsg("[CDlgVerifica.OnInitDialog] listo: Lector=%.08X '%s', m_hWnd=%.08X", TraceId(reader),
         reader ? reader->serial.c_str() : "", hWnd_);
}

void CDlgVerifica::OnShown() {
  // With no offset, the window stays where it was placed.
  if (settings_.xDelta == 0 && settings_.yDelta == 0) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect whole = screen->geometry();
  const QSize frame = View()->frameGeometry().size();
  // A 1920-pixel screen and a 400-pixel frame give x = HalfDown(1520) + xDelta = 760 + xDelta.
  View()->move(HalfDown(whole.width() - frame.width()) + settings_.xDelta,
               HalfDown(whole.height() - frame.height()) + settings_.yDelta);
}

void CDlgVerifica::OnTouch() {
  LogMsg("[CDlgVerifica.OnTouch]");
  // A touch clears the last fingerprint until the new sample is drawn.
  if (View()) View()->SetPicture(kIdFingerprint, QImage());
}

void CDlgVerifica::OnSample(const CSampleRecord& record) {
  CSample sample;
  // The error codes are only traced; the sample is shown and verified even when creating it
  // failed.
  const int erc =
      sample.Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  LogMsg("[CDlgVerifica.OnSample] Sample.Create erc=%d", erc);
  ShowPic(sample);
  int quality = 0;
  const int ercVer = sample.GetVerTemp(quality);
  LogMsg("[CDlgVerifica.OnSample] GetVerTemp erc=%d, qual=%d", ercVer, quality);
  // DoVerifyDone decides from this count together with the slots' fOk and Score.
  const int matches = templates_.Verify(sample.VerTemp.Temp.get(), SecLevel_);
  DoVerifyDone(quality, matches);
}

void CDlgVerifica::ShowPic(CSample& sample) {
  const void* control = View();
  LogMsg("[CDlgVerifica.ShowPic] hPic=%.08X, w=%d, h=%d", TraceId(control), kPictureWidth,
         kPictureHeight);
  QImage bitmap = sample.GetHBitmap(kPictureWidth, kPictureHeight);
  LogMsg("[CDlgVerifica.ShowPic] hBM=%.08X",
         TraceId(bitmap.isNull() ? nullptr : bitmap.constBits()));
  if (!bitmap.isNull() && View()) View()->SetPicture(kIdFingerprint, bitmap);
  LogMsg("-->listo el ShowPic");
}

void CDlgVerifica::DoVerifyDone(int quality, int matches) {
  // A zero result makes n 0, so no slot is examined and the attempt fails.
  const int n = matches != 0 ? templates_.nTemps : 0;
  int i = 0;
  while (i < n && !templates_.Temps[static_cast<std::size_t>(i)].fOk)
    ++i;
  LogMsg("[CDlgVerifica.DoVerifyDone] q=%d, n=%d, i=%d", quality, n, i);
  // The lowest Score among the matching slots wins, and ties keep the earlier slot. With slot 1 at
  // Score 40 and slot 3 at Score 25, both matching, i becomes 3.
  for (int j = i + 1; j < n; ++j) {
    const CTemplate& slot = templates_.Temps[static_cast<std::size_t>(j)];
    if (slot.fOk && slot.Score < templates_.Temps[static_cast<std::size_t>(i)].Score) i = j;
  }
  const bool fOk = i < n;
  // finger_ becomes a slot index, in template load order, and not a finger entry index.
  finger_ = fOk ? i : 0;
  platform::MessageBeep(fOk ? platform::MB_OK : MB_ICONHAND);
  LogMsg("[CDlgVerifica.DoVerifyDone] fOk=%s, Quality=%d", fOk ? "true" : "false", quality);
  if (fOk) {
    CloseDialog(kVerified);
    return;
  }
  // The light of the attempt just made turns red before attempt_ advances. On the third mismatch
  // light 2 turns red, attempt_ reaches 3 and the dialog closes with kNoMatch.
  SetLight(attempt_, artwork::Light::kRed);
  ++attempt_;
  if (attempt_ >= kMaxAttempts) {
    CloseDialog(kNoMatch);
    return;
  }
  // The next attempt's light turns yellow, and the text asks for that attempt.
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
  // The reader object is built only to trace its serial.
  CLector reader(*uid);
  LogMsg("[CDlgVerifica.OnDevConnected] uid=%.08X '%s'", TraceId(uid), reader.serial.c_str());
}

void CDlgVerifica::OnDevDisconnected(const RdrGuid* uid) {
  LogMsg("[CDlgVerifica.OnDevDisconnected] uid=%.08X", TraceId(uid));
}

void CDlgVerifica::SetLight(int n, artwork::Light light) {
  // An index outside the three lights is ignored, and lights_ is left as it was.
  if (n < 0 || n >= kMaxAttempts) return;
  lights_[static_cast<std::size_t>(n)] = light;
  // Light n is shown in the control kIdLight1, kIdLight2 or kIdLight3, in that order.
  static constexpr std::array<int, kMaxAttempts> kLightIds = {kIdLight1, kIdLight2, kIdLight3};
  if (View())
    View()->SetPicture(kLightIds[static_cast<std::size_t>(n)],
                       light == artwork::Light::kRed ? redLight_ : yellowLight_);
}

void CDlgVerifica::SetText(int id, const std::string& cp1252) {
  // Without a widget, texts are dropped.
  if (View()) View()->SetText(id, cp1252);
}

}  // namespace verifica
