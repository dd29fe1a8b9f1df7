// The one user of libusb.
#include <libusb.h>
