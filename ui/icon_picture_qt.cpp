#include <QtGlobal>

#include "ui/resources.h"

void LinkIconPicture() {
  // The icon is compiled into this static library as a Qt resource.
  Q_INIT_RESOURCE(lorvane_resources);
}
