#include "Scene/Mesh.h"
