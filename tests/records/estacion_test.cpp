/*
 * Checks that a new CEstacion holds its fixed defaults with empty texts, and that HeaderTexts
 * returns seven texts in a fixed order.
 */
#include "estacion.h"

#include <gtest/gtest.h>

namespace {

TEST(recordsEstacion, FreshRecordHoldsInitialValues) {
  const CEstacion e("DedalSvc", "3.3.0");
  EXPECT_EQ(e.Programa, "DedalSvc");
  EXPECT_EQ(e.Version, "3.3.0");
  EXPECT_EQ(e.NroSesion, 0);
  EXPECT_TRUE(e.RutOper.IsEmpty());
  EXPECT_EQ(e.ModeloLector, "FPR-gold");
  EXPECT_EQ(e.Pais, "CHILE");
  EXPECT_EQ(e.TipoRut, 0);
  EXPECT_EQ(e.idRut, "RUT");
  EXPECT_EQ(e.Tipo, 0);
  EXPECT_FALSE(e.fG);
  EXPECT_FALSE(e.fL);
  // Every listed text starts empty.
  for (const std::string* text : {&e.NroSerie, &e.InstSensor, &e.IpEstacion, &e.Texto3, &e.Texto4,
                                  &e.Uso, &e.Rut, &e.NomOper, &e.LastOper}) {
    EXPECT_TRUE(text->empty()) << *text;
  }
}

TEST(recordsEstacion, HeaderTextsComeInEnvelopeOrder) {
  CEstacion e("DedalSvc", "3.3.0");
  e.Pais = "PERU";
  e.InstSensor = "Z-Ode";
  e.RutOper.Set("12345678-k");
  e.IpEstacion = "10.1.2.3";
  e.NroSerie = "SN42";
  const auto texts = e.HeaderTexts();
  // The order is Version, Pais, InstSensor, the RutOper text, IpEstacion, ModeloLector, NroSerie.
  // The RUT appears in CRut's stored form, zero-padded with the k in upper case.
  const std::array<std::string, kHeaderTextCount> expected = {
      "3.3.0", "PERU", "Z-Ode", "0012345678-K", "10.1.2.3", "FPR-gold", "SN42"};
  EXPECT_EQ(texts, expected);
}

TEST(recordsEstacion, FreshRecordHeaderCarriesEmptyRut) {
  const CEstacion e("DedalSvc", "1.2.3");
  // Index 3 is the RUT text. A fresh CRut gives the all-zero text.
  EXPECT_EQ(e.HeaderTexts()[3], "0000000000-0");
}

}  // namespace
