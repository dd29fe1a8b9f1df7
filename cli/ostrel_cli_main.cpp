// ostrel-cli: the flasher's work items from a command line (ostrel_cli.cpp).
#include "cli/ostrel_cli.h"

int main(int argc, char** argv) {
  return ostrel_cli::RunOstrelCli(argc, argv, ostrel::StandardBrnConverter());
}
