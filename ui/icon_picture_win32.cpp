#include "ui/resources.h"

// Icon 128 is in the program's own resources (ui/res/lorvane.rc), linked by
// the build; LoadIcon finds it by id.
void LinkIconPicture() {}
