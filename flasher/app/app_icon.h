// The program's icon, drawn here: a small camera with a download arrow.
#pragma once

#include <QIcon>

namespace ostrel {

QIcon OstrelIcon();

}  // namespace ostrel
