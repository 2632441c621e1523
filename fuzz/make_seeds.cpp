// Writes the seed corpora: usbdisp_fuzz_seeds DIR makes DIR/control_codes/
// DIR/lying_device/ and DIR/client_calls/ with one file per seed.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/seed_inputs.h"

namespace {

void WriteAll(const std::filesystem::path& folder, const std::vector<usbdisp::fuzz::NamedInput>& seeds) {
  // Creates missing parents as well and accepts a folder that already exists; files of the same
  // name are then overwritten and others stay.
  std::filesystem::create_directories(folder);
  for (const auto& seed : seeds) {
    // Binary mode keeps a seed byte such as 0x0A from being translated as a line end.
    std::ofstream file(folder / seed.name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
  }
  std::printf("%zu seeds in %s\n", seeds.size(), folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted; anything else writes nothing and exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: usbdisp_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  WriteAll(root / "control_codes", usbdisp::fuzz::ControlCodeSeeds());
  WriteAll(root / "lying_device", usbdisp::fuzz::LyingDeviceSeeds());
  WriteAll(root / "client_calls", usbdisp::fuzz::ClientCallSeeds());
  return 0;
}
