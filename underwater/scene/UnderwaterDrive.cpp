#include "underwater/scene/UnderwaterDrive.h"
