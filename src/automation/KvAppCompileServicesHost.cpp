// The compile services' host while the application object lives: a translator's error report, operand
// description, absolute name and texts go to the application object's own methods, the progress to
// the build window.
#include "CKorvel.h"
#include "KvAppServicesEnvironment.h"

namespace {

class KvAppCompileServicesHost final : public KvCompileServicesHost {
public:
    explicit KvAppCompileServicesHost(CKorvel& app) : app_(app) {}

    HRESULT SendError(bool error, const char* fileName, const char* intro, const char* message, int line,
                      int column) override {
        return app_.SendError(error ? 1 : 0, fileName, intro, message, line, column);
    }
    HRESULT GetOperDescr(const char* varName, int* area, int* modifier, int* length) override {
        return app_.GetOperDescr(varName, area, modifier, length);
    }
    HRESULT GetAbsoluteName(const char* symbName, char** absName) override {
        return app_.GetAbsoluteName(symbName, absName);
    }
    HRESULT GetLanguageId(int* langId) override { return app_.GetLanguageId(langId); }
    HRESULT GetLocaleId(unsigned int* localeId) override { return app_.GetLocaleId(localeId); }
    HRESULT GetResourceString(int resId, char** text) override { return app_.GetResourceString(resId, text); }
    void PostCompilerProgress(int wParam, int lParam) override {
        if (IKvAppMainCommands* commands = GetKvAppServicesEnvironment().commands)
            commands->PostCompilerProgress(wParam, lParam);
    }

private:
    CKorvel& app_;
};

} // namespace

std::unique_ptr<KvCompileServicesHost> MakeAppCompileServicesHost(CKorvel& app) {
    return std::make_unique<KvAppCompileServicesHost>(app);
}
