/*
 * Plug-ins join their editor's list on construction and leave it on destruction; the notifications
 * do nothing unless a derived class overrides them.
 */
#include "TSynEditPlugin.h"

#include "SynEditPrivate.h"

TSynEditPlugin::TSynEditPlugin(TSynEdit* owner) : owner_(owner) {
    if (owner_)
        owner_->d->plugins.push_back(this);
}

TSynEditPlugin::~TSynEditPlugin() {
    if (owner_)
        std::erase(owner_->d->plugins, this);
}

void TSynEditPlugin::AfterPaint(QPainter&, const QRect&, int, int) {}
void TSynEditPlugin::LinesInserted(int, int) {}
void TSynEditPlugin::LinesDeleted(int, int) {}
