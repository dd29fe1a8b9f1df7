// A header of the editor that reaches into the tests.
#pragma once
#include "testing/temp_dir.h"
