/*
 * Puts a window's placement item out as bare values and reads them back; position alone tells them
 * apart, so both functions must keep the same field order.
 */
#include "KvDockPlacement.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

void StorePlacement(KvOFStream& out, const KvDockPlacement& item) {
    out << item.Host << static_cast<std::int32_t>(item.Visible) << item.Left << item.Top << item.Height
        << item.Width << item.UndockHeight << item.UndockWidth << item.TBDockHeight << item.LRDockWidth
        << static_cast<std::int32_t>(item.StayOnTop) << static_cast<std::int32_t>(item.CanDock) << item.PageIndex;
}

void LoadPlacement(SectionFileTokenizer& in, KvDockPlacement& item) {
    in.GetULong(item.Host);
    in.GetBool(item.Visible);
    // These eight stand in the order they were written; exchanging two here would load a stored
    // height as the width.
    for (std::int32_t* value : {&item.Left, &item.Top, &item.Height, &item.Width, &item.UndockHeight,
                                &item.UndockWidth, &item.TBDockHeight, &item.LRDockWidth})
        in.GetLong(*value);
    in.GetBool(item.StayOnTop);
    in.GetBool(item.CanDock);
    in.GetLong(item.PageIndex);
}
