#pragma once

// Shared by the transfer tests: a capture of the "app" log lines, from any thread.

#include "store/store_testutil.hpp"

namespace corvanta::desktop::testing {

// The "app" category the transfers log to.
class TransferLogCapture : public CategoryLogCapture {
  public:
    TransferLogCapture() : CategoryLogCapture("app") {}
};

}  // namespace corvanta::desktop::testing
