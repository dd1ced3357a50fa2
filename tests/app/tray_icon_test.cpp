/*
 * Checks the tray tooltip and the icon set. The tooltip is built from the chosen server, a mode
 * number, the version and the station record. The icons come as a mode, busy and logged-out
 * picture for each base. The icon test compares 16x16 renderings, so pictures that differ only at
 * other sizes would count as equal.
 */
#include <gtest/gtest.h>

#include "estacion.h"
#include "icons.h"
#include "tray_icon.h"

namespace {

TEST(Tooltip, Rules) {
  CEstacion station("DedalSvc", "3.3.0");
  station.RutOper.Set("12345678-5");
  station.InstSensor = "Sucursal 4";
  EXPECT_EQ(TooltipText("", 0, "3.3.0", station), "Zentrava 3.3.0") << "no server chosen";
  // The operator RUT is shown with dot groups after the server text, and the server text keeps its
  // port as given.
  EXPECT_EQ(TooltipText("srv1:8080", 0, "3.3.0", station), "srv1:8080\n12.345.678-5 Sucursal 4");
  EXPECT_EQ(TooltipText("srv1", 1, "3.3.0", station), "srv1 (P)\n12.345.678-5 Sucursal 4");
  station.Tipo = 4;
  station.Uso = "Caja 2";
  EXPECT_EQ(TooltipText("srv1", 0, "3.3.0", station), "srv1\nCaja 2 Sucursal 4")
      << "login mode 4 names the use";
  station.Uso.clear();
  EXPECT_EQ(TooltipText("srv1", 0, "3.3.0", station), "srv1\n12.345.678-5 Sucursal 4");
  // A 60-character server name leaves room for only the line break and two more characters, so the
  // tooltip stops at 63 and cuts the formatted RUT after its first two digits.
  std::string tip = TooltipText(std::string(60, 's'), 0, "3.3.0", station);
  EXPECT_EQ(tip.size(), 63u);
  EXPECT_EQ(tip, std::string(60, 's') + "\n12");
}

TEST(Icons, ThreeDistinctPicturesPerBase) {
  auto prod = LoadAppIcons(0);
  auto test = LoadAppIcons(1);
  auto image = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
  EXPECT_FALSE(prod.ModeIcon.isNull());
  EXPECT_NE(image(prod.ModeIcon), image(test.ModeIcon));
  EXPECT_NE(image(prod.ModeIcon), image(prod.BusyIcon));
  EXPECT_NE(image(prod.ModeIcon), image(prod.LoggedOutIcon));
  EXPECT_EQ(image(prod.BusyIcon), image(test.BusyIcon));
  EXPECT_TRUE(LoadAppIcon(104).isNull());
  EXPECT_EQ(image(prod.ModeIcon).pixelColor(0, 0).alpha(), 0) << "transparent corners";
}

}  // namespace
