// The account services area is all in its header; this file keeps it compiled on its own.

#include "app/install/services/account_services_area.hpp"
