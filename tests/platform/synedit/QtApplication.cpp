// One QApplication for the whole program.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

int argc = 1;
char name[] = "test_platform_synedit";
char* argv[] = {name, nullptr};

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc, argv); }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
