// The application object's class for the whole test program: the tool windows advise their sink
// servers when they are made, as they do in the environment.
#include "AppClassRegistration.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class AppObjectEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        registration_ = std::make_unique<korveltest::AppClassRegistration>();
        ASSERT_TRUE(registration_->Registered());
    }
    void TearDown() override { registration_.reset(); }

private:
    std::unique_ptr<korveltest::AppClassRegistration> registration_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new AppObjectEnvironment);

} // namespace
