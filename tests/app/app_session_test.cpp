// The program's side of the session requests: the icon after a client's login and logout, the
// remembered operator in zentrava.ini and the client's server list.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "app_session.h"
#include "app_state.h"
#include "app_ui.h"
#include "config.h"
#include "platform/window.h"

namespace {

// Each test gets a fresh temporary directory holding an ini with RecordarOper=1, read into the
// shared Cfg, and a window with a tray icon in the shared App() state.
class AppSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ini = dir.filePath("zentrava.ini").toStdString();
    std::ofstream(ini) << "[Login]\nRecordarOper=1\n";
    Cfg.InitFrom(ini);
    Cfg.Version = "3.3.0";
    Cfg.BaseMode = 0;
    CAppState& app = App();
    app.Estacion = std::make_unique<CEstacion>("DedalSvc", "3.3.0");
    app.Ui = std::make_unique<CAppUi>();
    app.Ui->Icons = LoadAppIcons(0);
    // RegisterWindowClass refuses a name already registered, so the class is registered once and
    // reused by the later tests in the process.
    if (!platform::IsWindowClassRegistered("AppSessionTest"))
      platform::RegisterWindowClass("AppSessionTest");
    hWnd = platform::CreateWindow<platform::CWindow>("AppSessionTest", "", 0);
    app.Ui->TrayIcon.Add(hWnd, app.Ui->Icons.LoggedOutIcon, app.Ui->Icons.BusyIcon, "");
  }
  // Clears the shared UI and server id so the next test starts from the state SetUp builds.
  void TearDown() override {
    App().Ui.reset();
    App().idServ.clear();
    platform::DestroyWindow(hWnd);
  }
  // Icons are compared through their rendered 16×16 images.
  static QImage Picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

  QTemporaryDir dir;
  std::string ini;
  platform::HWND hWnd = 0;
  CAppSession session;
};

TEST_F(AppSessionTest, LoginAndLogoutRefreshTheTooltipAndThePicture) {
  CAppState& app = App();
  app.idServ = "srv1";
  app.Estacion->RutOper.Set("12345678-5");
  app.Estacion->InstSensor = "Sucursal 4";
  session.ShowLoggedIn();
  // The logged-in tip is the server id on one line and the formatted operator id with the site on
  // the next; after logout it falls back to the version text.
  EXPECT_EQ(app.Ui->TrayIcon.Icon().Tip(), "srv1\n12.345.678-5 Sucursal 4");
  EXPECT_EQ(Picture(app.Ui->TrayIcon.NormalIcon()), Picture(app.Ui->Icons.ModeIcon));
  app.idServ.clear();
  session.ShowLoggedOut();
  EXPECT_EQ(app.Ui->TrayIcon.Icon().Tip(), "Zentrava 3.3.0");
  EXPECT_EQ(Picture(app.Ui->TrayIcon.NormalIcon()), Picture(app.Ui->Icons.LoggedOutIcon));
}

TEST_F(AppSessionTest, LastOperIsWrittenAndTheServerListReplaced) {
  session.WriteLastOper("0012345678-5");
  std::ifstream in(ini);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("LastOper=0012345678-5"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("RecordarOper=1"), std::string::npos) << text.str();
  // The 120-character entry is expected to be dropped and the bare host to get port 80.
  session.SetServerList("a:1," + std::string(120, 'h') + ",b");
  EXPECT_EQ(session.ServerList(), "a:1,b:80");
}

}  // namespace
