// usbdisp_docs: writes the man page and the bash completion of usbdisp
// from its command tables.
//   usbdisp_docs man|bash FILE
#include <cstdio>
#include <fstream>
#include <string_view>

#include "tools/command_docs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: usbdisp_docs man|bash FILE\n");
    return 2;
  }
  const auto line = tools::BuildCommandLine();
  const std::string_view kind = argv[1];
  if (kind != "man" && kind != "bash") {
    std::fprintf(stderr, "usbdisp_docs: '%s' is neither man nor bash\n", argv[1]);
    return 2;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << (kind == "man" ? tools::ManPage(*line) : tools::BashCompletion(*line));
  file.close();
  if (!file) {
    std::fprintf(stderr, "usbdisp_docs: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
