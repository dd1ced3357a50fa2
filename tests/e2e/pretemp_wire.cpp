// pretemp_wire: plays a client that keeps pre-registration templates of its own. For each image
// file it writes OUTDIR/pretemp-N.bin: the file's pre-registration feature set in the template
// wire form, without its length (the bytes a processing request carries behind it). The
// template passphrase is the deployment's; the end-to-end program runs without one, so it is
// empty unless DEDAL_TEST_TEMPLATE_PASSPHRASE names another.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "driver.h"
#include "fpengine/sample_file.h"
#include "sample.h"
#include "template_key.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pretemp_wire OUTDIR IMAGE...\n");
    return 1;
  }
  const char* passphrase = std::getenv("DEDAL_TEST_TEMPLATE_PASSPHRASE");
  TemplateKey().Begin(passphrase ? passphrase : "");
  TemplateKey().Complete();
  Driver().Configure(RdrSettings{});
  if (Driver().Begin() != 0 || Driver().GetContext() != 0) {
    std::fprintf(stderr, "pretemp_wire: the driver did not start\n");
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    auto made = fpengine::SampleFromImageFile(argv[i]);
    CSample sample;
    sample.Create(
        std::make_unique<CBlob>(made.sample.data(), static_cast<int>(made.sample.size())));
    int quality = 0;
    std::vector<std::uint8_t> wire;
    if (made.ok() && sample.GetPreTemp(quality) == 0) wire = sample.PreTemp.Exporta(0);
    if (wire.size() <= 4) {
      std::fprintf(stderr, "pretemp_wire: no pre-registration template from %s\n", argv[i]);
      status = 3;
      break;
    }
    const std::string out = std::string(argv[1]) + "/pretemp-" + std::to_string(i - 1) + ".bin";
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(wire.data() + 4),
            static_cast<std::streamsize>(wire.size() - 4));
    if (!f) status = 4;
  }
  Driver().FreeContext();
  Driver().End();
  return status;
}
