#include "KvMainCommandRules.h"

#include "platform/win/AsciiText.h"

#include <algorithm>

char NextReopenAccelerator(char accelerator) {
    if (accelerator == '9')
        return '0';
    if (accelerator == '0')
        return 'A';
    return static_cast<char>(accelerator + 1);
}

std::vector<KvReopenItem> BuildReopenItems(const std::function<std::string(int)>& closedSource,
                                           const std::function<std::string(int)>& closedPanel) {
    std::vector<KvReopenItem> items;
    char accelerator = '1';
    auto add = [&](KvReopenItem item) {
        items.push_back(std::move(item));
        accelerator = NextReopenAccelerator(accelerator);
    };
    auto addGroup = [&](const std::function<std::string(int)>& names, bool separatorFirst) {
        for (int index = 0; index <= kReopenMaxIndex && static_cast<int>(items.size()) < kReopenMaxItems; ++index) {
            std::string name = names ? names(index) : std::string();
            if (name.empty())
                return;
            if (separatorFirst) {
                add({"-", {}});
                separatorFirst = false;
                if (static_cast<int>(items.size()) >= kReopenMaxItems)
                    return;
            }
            add({std::string("&") + accelerator + " " + name, name});
        }
    };
    addGroup(closedSource, false);
    addGroup(closedPanel, !items.empty());
    return items;
}

std::string ReopenItemFileName(const std::string& caption) {
    if (!caption.empty() && caption[0] == '&')
        return caption.size() > 3 ? caption.substr(3) : std::string();
    return caption;
}

bool IsProjectOrGroupFileName(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string_view ext = std::string_view(fileName).substr(dot);
    return platform::EqualsNoCase(ext, ".kpr") || platform::EqualsNoCase(ext, ".plc") ||
           platform::EqualsNoCase(ext, ".prj");
}

std::vector<KvGroupProject> OtherProjectsOfGroup(const std::string& namesWithPaths, int currentIndex) {
    std::vector<KvGroupProject> projects;
    std::size_t start = 0;
    int index = 0;
    while (start < namesWithPaths.size()) {
        std::size_t end = namesWithPaths.find('\n', start);
        if (end == std::string::npos)
            end = namesWithPaths.size();
        std::string line = namesWithPaths.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (line.empty())
            continue;
        if (index++ == currentIndex)
            continue;
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos)
            projects.push_back({line, {}});
        else
            projects.push_back({line.substr(0, bar), line.substr(bar + 1)});
    }
    return projects;
}

std::vector<bool> LayoutBandRows(const std::vector<int>& bandWidths, int barWidth) {
    std::vector<bool> breaks;
    int running = 0;
    for (std::size_t i = 0; i < bandWidths.size(); ++i) {
        const int width = bandWidths[i];
        // The first band always starts the first row.
        const bool newRow = i == 0 || running + width >= barWidth;
        if (newRow)
            running = 0;
        breaks.push_back(newRow);
        running += width;
    }
    return breaks;
}

int StepWindowNumber(int current, bool forward, const std::function<bool(int)>& holds) {
    const int start = current >= 1 && current <= 9 ? current : (forward ? 9 : 1);
    int number = start;
    for (int step = 0; step < 9; ++step) {
        number = forward ? (number % 9) + 1 : (number == 1 ? 9 : number - 1);
        if (number == start && current >= 1 && current <= 9)
            return 0;
        if (holds(number))
            return number;
    }
    return 0;
}

KvProjectCommandStates ProjectCommandStates(bool open, bool iec, bool hasFiles) {
    iec = open && iec;
    return {open, open, iec, open, open, open, open, open && hasFiles, open, open, iec};
}

int StatusItemWidth(int onlineChangesFrameWidth, int statusFrameWidth) {
    return onlineChangesFrameWidth + statusFrameWidth + 118;
}

KvStatusBoxLayout LayoutStatusBox(const KvStatusBoxInput& in) {
    const KvRect& r = in.item;
    KvStatusBoxLayout out;
    out.projectShown = !in.projectHidden;
    auto inner = [](KvRect box) {
        ++box.left;
        ++box.top;
        return box;
    };
    if (out.projectShown) {
        out.projectBox = {r.left + 62, r.top, r.left + 117, r.bottom - 1};
        out.projectText = inner(out.projectBox);
        out.gapColumn = {r.left + 61, r.top, r.left + 62, r.bottom};
    }
    out.controllerBox = {r.left + 5, r.top, r.left + (in.projectHidden ? 117 : 60), r.bottom - 1};
    out.controllerText = inner(out.controllerBox);
    int leftmost = r.right;
    if (in.onlineFrame != -1 && in.onlineFrameWidth > 0) {
        const int right = r.right - in.statusFrameWidth;
        const int top = r.top + (r.Height() - in.onlineFrameHeight) / 2;
        out.onlineChangesFrame = KvRect{right - in.onlineFrameWidth, top, right, top + in.onlineFrameHeight};
        out.onlineChangesSourceX = in.onlineFrame * in.onlineFrameWidth;
        leftmost = std::min(leftmost, out.onlineChangesFrame->left);
    }
    if (in.state != -1 && in.statusFrameWidth > 0) {
        const int top = r.top + (r.Height() - in.statusFrameHeight) / 2;
        out.statusFrame = KvRect{r.right - in.statusFrameWidth, top, r.right, top + in.statusFrameHeight};
        out.statusSourceX = (in.state + kStatusStatesPerKind * in.kind) * in.statusFrameWidth;
        leftmost = std::min(leftmost, out.statusFrame->left);
    }
    out.fill = {r.left + 118, r.top, leftmost, r.bottom};
    return out;
}

int RightAlignedTextX(const KvRect& box, int textWidth) { return box.right - textWidth - 3; }
int CentredTextX(const KvRect& box, int textWidth) { return box.left + (box.Width() - textWidth) / 2; }
int CentredTextY(const KvRect& box, int textHeight) { return box.top + ((box.Height() - textHeight) >> 1); }

KvButtonBox ProjectManagerButtonBox(const KvRect& item, int pictureWidth, int pictureHeight) {
    KvButtonBox box{};
    box.x1 = item.right - item.Height() - 5;
    box.y1 = item.top;
    box.x2 = item.right - 5;
    box.y2 = item.bottom - 1;
    box.pictureX = box.x1 + (box.y2 - box.y1 - pictureWidth) / 2 + 1;
    box.pictureY = box.y1 + (item.Height() - pictureHeight) / 2;
    return box;
}
