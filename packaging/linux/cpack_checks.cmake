# Read by cpack: a package is made only from a build without the self-update.
if(CPACK_ZELVO_UPDATER)
  message(FATAL_ERROR "packages are built with -DZELVO_UPDATER=OFF (./x package does so)")
endif()
