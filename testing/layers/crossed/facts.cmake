# A build that crosses every layer once; expected.txt lists what the check must say about it.
set(ZL_TARGETS [==[zelvo_common;zelvo_core;ostrel_core;ostrel_usb;camera_sim;zelvo_cli_common;zelvo-bin-cli;Zelvo;zelvo_testing;fuzz_core]==])
set("ZL_zelvo_common_DIR" [==[common]==])
set("ZL_zelvo_common_LINKS" [==[]==])
# The updater's libcurl in the core: used by none of its sources, and reaching zelvo-bin-cli.
set("ZL_zelvo_core_DIR" [==[editor]==])
set("ZL_zelvo_core_SOURCES" [==[editor/core.cpp]==])
set("ZL_zelvo_core_LINKS" [==[zelvo_common;PkgConfig::CURL]==])
# The core links the USB layer.
set("ZL_ostrel_core_DIR" [==[flasher]==])
set("ZL_ostrel_core_LINKS" [==[zelvo_common;ostrel_usb]==])
set("ZL_ostrel_usb_DIR" [==[flasher/usb]==])
set("ZL_ostrel_usb_SOURCES" [==[flasher/usb/libusb_transport.cpp]==])
set("ZL_ostrel_usb_LINKS" [==[PkgConfig::LIBUSB]==])
# A core target with windows.
set("ZL_camera_sim_DIR" [==[camera_sim]==])
set("ZL_camera_sim_LINKS" [==[Qt6::Widgets]==])
set("ZL_zelvo_cli_common_DIR" [==[cli]==])
set("ZL_zelvo-bin-cli_DIR" [==[cli]==])
set("ZL_zelvo-bin-cli_LINKS" [==[zelvo_cli_common;zelvo_core]==])
# An installed program with the tests' doubles.
set("ZL_Zelvo_DIR" [==[flasher]==])
set("ZL_Zelvo_LINKS" [==[ostrel_core;zelvo_testing]==])
set("ZL_zelvo_testing_DIR" [==[testing]==])
set("ZL_zelvo_testing_LINKS" [==[zelvo_common;GTest::gtest]==])
set("ZL_fuzz_core_DIR" [==[fuzz]==])
set("ZL_fuzz_core_SOURCES" [==[fuzz/core_fuzzer.cpp]==])
set("ZL_fuzz_core_LINKS" [==[zelvo_core;zelvo_testing]==])
