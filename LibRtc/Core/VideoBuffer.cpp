/// \file The frame-type tables and the buffer conversion.
#include "LibRtc/Core/VideoBuffer.h"

#include "Core/Base/NeverDestroyed.h"

namespace LibRtc
{
namespace
{
// Takes exactly three pairs, each a key followed by its value; the array reference type makes a
// list of more than three a compile error.
THashMap<int32, int32> MakeFrameTypeTable(const int32 (&Pairs)[3][2])
{
    THashMap<int32, int32> Table;
    Table.Reserve(3);
    for (const auto& Pair : Pairs)
        Table.Add(Pair[0], Pair[1]);
    return Table;
}
} // namespace

const THashMap<int32, int32>& GetOutgoingFrameTypeTable()
{
    // Built during the first call and never destroyed, so the returned reference stays good even
    // while other statics are torn down.
    static const TNeverDestroyed<THashMap<int32, int32>> Table(MakeFrameTypeTable({{1, 0}, {3, 1}, {2, 2}}));
    return Table.Get();
}

const THashMap<int32, int32>& GetIncomingFrameTypeTable()
{
    static const TNeverDestroyed<THashMap<int32, int32>> Table(MakeFrameTypeTable({{0, 1}, {1, 3}, {2, 2}}));
    return Table.Get();
}

int32 FrameTypeOfKind(int32 FrameKind)
{
    const int32* Found = GetIncomingFrameTypeTable().Find(FrameKind);
    // 0 is none of the buffer's frame types 1 to 3, so it marks an unknown kind.
    return Found ? *Found : 0;
}

FVideoFrameRecord ConvertVideoBuffer(VideoBuffer& Buffer)
{
    FVideoFrameRecord Record;
    Record.Width = Buffer.Width;
    Record.Height = Buffer.Height;
    Record.Timestamp = Buffer.Timestamp;
    const int32* Kind = GetOutgoingFrameTypeTable().Find(Buffer.FrameType);
    // FrameType 3 gives kind 1. A missing type would give 0, the same as FrameType 1, hence the
    // precondition.
    Record.FrameKind = Kind ? *Kind : 0;
    Record.Data = Buffer.Data;
    if (Buffer.ReleaseCallable.IsBound())
    {
        Record.Release = [Step = std::move(Buffer.ReleaseCallable), Argument = Buffer.ReleaseArgument]
        { Step(Argument); };
        // Unbinds the moved-from step, so the buffer's destructor cannot run it a second time.
        Buffer.ReleaseCallable = TCallable<void(uint64)>();
    }
    // 450 becomes 90.
    Record.Rotation = static_cast<int32>(Buffer.Rotation % 360);
    return Record;
}
} // namespace LibRtc
