#include "WSMemorySecretStore.h"
