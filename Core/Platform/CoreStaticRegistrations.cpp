/// \file Load-time registrations of the engine core: its statically linked module, the custom versions of its data
/// families and its memory-image type layouts.
//
// Registrations go into construct-on-first-use registries, so the order in which object files run their statics
// does not matter. This file must be linked whole: in a static archive nothing refers to it.
#include "Core/Platform/ModuleRegistry.h"
#include "Core/Serialization/CustomVersion.h"
#include "Core/Serialization/MemoryImage.h"

namespace
{
// Registers the core module, thirty custom versions and the core memory-image layouts as a side
// effect of building namespace-scope objects. While the library loads, the definitions run from
// top to bottom: first the module registrant, which is given the factory below, then the keys,
// then the registrants that take those keys. Nothing here is called by name from elsewhere, since
// the unnamed namespace hides it, so the constructors do the work. Each key identifies one data
// family, and the row with the same two-digit suffix gives that family its number and readable
// name.
FModuleInterface* MakeCoreModule()
{
    // Each call makes a new plain interface object; the core adds no module class of its own. The
    // factory has to stay a free function without captures, because the registrant takes its
    // address.
    return new FModuleInterface();
}

// Keeps only the function pointer while the library loads; no allocation, no delegate handle.
const FStaticLinkedModuleRegistrant GCoreModuleRegistrant(u"Core", &MakeCoreModule);

// A key is four 32-bit words, and the trailing text is the same value in hyphenated form. The
// first word is the first group, the second word splits into groups two and three (A8264FBE gives
// A826-4FBE), and the third word gives group four and the start of group five (94210746 gives 9421
// and 0746). The fourth word completes group five, here 074661B482D0.
const FGuidValue GCustomVersionKey01{0x9C54D522, 0xA8264FBE, 0x94210746,
                                     0x61B482D0}; // 9C54D522-A826-4FBE-9421-074661B482D0
const FGuidValue GCustomVersionKey02{0xB0D832E4, 0x1F894F0D, 0xACCF7EB7,
                                     0x36FD4AA2}; // B0D832E4-1F89-4F0D-ACCF-7EB736FD4AA2
const FGuidValue GCustomVersionKey03{0xE1C64328, 0xA22C4D53, 0xA36C8E86,
                                     0x6417BD8C}; // E1C64328-A22C-4D53-A36C-8E866417BD8C
// Zeros at the front of a word belong to the text form: 0x06E448FB is read as 06E4-48FB. When a
// key is typed from its text, each word takes exactly eight hex digits.
const FGuidValue GCustomVersionKey04{0x375EC13C, 0x06E448FB, 0xB50084F0,
                                     0x262A717E}; // 375EC13C-06E4-48FB-B500-84F0262A717E
const FGuidValue GCustomVersionKey05{0xE4B068ED, 0xF49442E9, 0xA231DA0B,
                                     0x2E46BB41}; // E4B068ED-F494-42E9-A231-DA0B2E46BB41
const FGuidValue GCustomVersionKey06{0xCFFC743F, 0x43B04480, 0x939114DF,
                                     0x171D2073}; // CFFC743F-43B0-4480-9391-14DF171D2073
const FGuidValue GCustomVersionKey07{0xB02B49B5, 0xBB2044E9, 0xA30432B7,
                                     0x52E40360}; // B02B49B5-BB20-44E9-A304-32B752E40360
const FGuidValue GCustomVersionKey08{0xA4E4105C, 0x59A149B5, 0xA7C540C4,
                                     0x547EDFEE}; // A4E4105C-59A1-49B5-A7C5-40C4547EDFEE
const FGuidValue GCustomVersionKey09{0x39C831C9, 0x5AE647DC, 0x9A449C17,
                                     0x3E1C8E7C}; // 39C831C9-5AE6-47DC-9A44-9C173E1C8E7C
const FGuidValue GCustomVersionKey10{0x78F01B33, 0xEBEA4F98, 0xB9B484EA,
                                     0xCCB95AA2}; // 78F01B33-EBEA-4F98-B9B4-84EACCB95AA2
const FGuidValue GCustomVersionKey11{0x6631380F, 0x2D4D43E0, 0x8009CF27,
                                     0x6956A95A}; // 6631380F-2D4D-43E0-8009-CF276956A95A
const FGuidValue GCustomVersionKey12{0x12F88B9F, 0x88754AFC, 0xA67CD90C,
                                     0x383ABD29}; // 12F88B9F-8875-4AFC-A67C-D90C383ABD29
// Here the join in the last group is easy to misread: the low half of A9585798 is 5798 and the
// last word is 0B212A5A, which together read 57980B212A5A.
const FGuidValue GCustomVersionKey13{0x7B5AE74C, 0xD2704C10, 0xA9585798,
                                     0x0B212A5A}; // 7B5AE74C-D270-4C10-A958-57980B212A5A
const FGuidValue GCustomVersionKey14{0xD7296918, 0x1DD64BDD, 0x9DE264A8,
                                     0x3CC13884}; // D7296918-1DD6-4BDD-9DE2-64A83CC13884
const FGuidValue GCustomVersionKey15{0xC2A15278, 0xBFE74AFE, 0x6C1790FF,
                                     0x531DF755}; // C2A15278-BFE7-4AFE-6C17-90FF531DF755
const FGuidValue GCustomVersionKey16{0x6EACA3D4, 0x40EC4CC1, 0xB7868BED,
                                     0x09428FC5}; // 6EACA3D4-40EC-4CC1-B786-8BED09428FC5
const FGuidValue GCustomVersionKey17{0x29E575DD, 0xE0A34627, 0x9D10D276,
                                     0x232CDCEA}; // 29E575DD-E0A3-4627-9D10-D276232CDCEA
const FGuidValue GCustomVersionKey18{0xAF43A65D, 0x7FD34947, 0x98733E8E,
                                     0xD9C1BB05}; // AF43A65D-7FD3-4947-9873-3E8ED9C1BB05
const FGuidValue GCustomVersionKey19{0x6B266CEC, 0x1EC74B8F, 0xA30BE4D9,
                                     0x0942FC07}; // 6B266CEC-1EC7-4B8F-A30B-E4D90942FC07
const FGuidValue GCustomVersionKey20{0x0DF73D61, 0xA23F47EA, 0xB72789E9,
                                     0x0C41499A}; // 0DF73D61-A23F-47EA-B727-89E90C41499A
const FGuidValue GCustomVersionKey21{0x601D1886, 0xAC644F84, 0xAA16D3DE,
                                     0x0DEAC7D6}; // 601D1886-AC64-4F84-AA16-D3DE0DEAC7D6
const FGuidValue GCustomVersionKey22{0xE7086368, 0x6B234C58, 0x84391B70,
                                     0x16265E91}; // E7086368-6B23-4C58-8439-1B7016265E91
// The keys do not share one GUID pattern: the third group is 0158 here, while many others have a 4
// at its front. Treat a key as 128 opaque bits and do not check or normalise its digits.
const FGuidValue GCustomVersionKey23{0x9DFFBCD6, 0x494F0158, 0xE2211282,
                                     0x3C92A888}; // 9DFFBCD6-494F-0158-E221-12823C92A888
const FGuidValue GCustomVersionKey24{0xF2AED0AC, 0x9AFE416F, 0x8664AA7F,
                                     0xFA26D6FC}; // F2AED0AC-9AFE-416F-8664-AA7FFA26D6FC
const FGuidValue GCustomVersionKey25{0x174F1F0B, 0xB4C645A5, 0xB13F2EE8,
                                     0xD0FB917D}; // 174F1F0B-B4C6-45A5-B13F-2EE8D0FB917D
const FGuidValue GCustomVersionKey26{0x35F94A83, 0xE258406C, 0xA31809F5,
                                     0x9610247C}; // 35F94A83-E258-406C-A318-09F59610247C
const FGuidValue GCustomVersionKey27{0xB68FC16E, 0x8B1B42E2, 0xB453215C,
                                     0x058844FE}; // B68FC16E-8B1B-42E2-B453-215C058844FE
const FGuidValue GCustomVersionKey28{0xB2E18506, 0x4273CFC2, 0xA54EF4BB,
                                     0x758BBA07}; // B2E18506-4273-CFC2-A54E-F4BB758BBA07
const FGuidValue GCustomVersionKey29{0x64F58936, 0xFD1B42BA, 0xBA967289,
                                     0xD5D0FA4E}; // 64F58936-FD1B-42BA-BA96-7289D5D0FA4E
// The keys stand above the registrants because objects in one source file are initialised in the
// order of their definition. A new family needs an unused key in this block and a registrant below
// it; with a reused key, two families would share one identity.
const FGuidValue GCustomVersionKey30{0x6F0ED827, 0xA6094895, 0x9C91998D,
                                     0x90180EA4}; // 6F0ED827-A609-4895-9C91-998D90180EA4

// The arguments are the family key, the version number registered for it and a readable name. The
// object is not used again in this file: constructing it is the whole effect.
FCustomVersionRegistrant GCustomVersionRegistrant01(GCustomVersionKey01, 44, u"Release");

// The memory-image layouts of the core types, built and registered once.
const bool GCoreTypeLayoutsRegistered = RegisterCoreTypeLayouts();

// Suffixes pair up, so registrant 02 takes key 02, and so on to 30. The compiler cannot notice a
// wrong pairing, since all keys have the same type; a swapped key would give one family the number
// and name of another.
FCustomVersionRegistrant GCustomVersionRegistrant02(GCustomVersionKey02, 10, u"Dev-Blueprints");
// Zero is passed like any other number, and families 08, 09 and 11 do the same. The row still
// matters, because it makes the key known together with its name.
FCustomVersionRegistrant GCustomVersionRegistrant03(GCustomVersionKey03, 0, u"Dev-Build");
FCustomVersionRegistrant GCustomVersionRegistrant04(GCustomVersionKey04, 4, u"Dev-Core");
FCustomVersionRegistrant GCustomVersionRegistrant05(GCustomVersionKey05, 40, u"Dev-Editor");
FCustomVersionRegistrant GCustomVersionRegistrant06(GCustomVersionKey06, 37, u"Dev-Framework");
FCustomVersionRegistrant GCustomVersionRegistrant07(GCustomVersionKey07, 3, u"Dev-Mobile");
FCustomVersionRegistrant GCustomVersionRegistrant08(GCustomVersionKey08, 0, u"Dev-Networking");
FCustomVersionRegistrant GCustomVersionRegistrant09(GCustomVersionKey09, 0, u"Dev-Online");
FCustomVersionRegistrant GCustomVersionRegistrant10(GCustomVersionKey10, 20, u"Dev-Physics");
FCustomVersionRegistrant GCustomVersionRegistrant11(GCustomVersionKey11, 0, u"Dev-Platform");
FCustomVersionRegistrant GCustomVersionRegistrant12(GCustomVersionKey12, 45, u"Dev-Rendering");
FCustomVersionRegistrant GCustomVersionRegistrant13(GCustomVersionKey13, 13, u"Dev-Sequencer");
FCustomVersionRegistrant GCustomVersionRegistrant14(GCustomVersionKey14, 3, u"Dev-VR");
FCustomVersionRegistrant GCustomVersionRegistrant15(GCustomVersionKey15, 1, u"Dev-LoadTimes");
// Names follow no single prefix, as this row and the Release row show, so do not derive a family
// from the text before the hyphen. The key is what tells families apart.
FCustomVersionRegistrant GCustomVersionRegistrant16(GCustomVersionKey16, 3, u"Private-Geometry");
FCustomVersionRegistrant GCustomVersionRegistrant17(GCustomVersionKey17, 17, u"Dev-Animation");
FCustomVersionRegistrant GCustomVersionRegistrant18(GCustomVersionKey18, 15, u"Dev-Reflection");
FCustomVersionRegistrant GCustomVersionRegistrant19(GCustomVersionKey19, 1, u"Dev-Automation");
FCustomVersionRegistrant GCustomVersionRegistrant20(GCustomVersionKey20, 1, u"Dev-Localization");
// Each family counts on its own. The 47 here and the 1 in the next row cannot be compared with
// each other, and raising one number leaves the other rows as they are.
FCustomVersionRegistrant GCustomVersionRegistrant21(GCustomVersionKey21, 47, u"Dev-Materials");
FCustomVersionRegistrant GCustomVersionRegistrant22(GCustomVersionKey22, 1, u"Dev-Audio");
FCustomVersionRegistrant GCustomVersionRegistrant23(GCustomVersionKey23, 10, u"Dev-Niagara");
FCustomVersionRegistrant GCustomVersionRegistrant24(GCustomVersionKey24, 1, u"Dev-Destruction");
FCustomVersionRegistrant GCustomVersionRegistrant25(GCustomVersionKey25, 10, u"Dev-Landscape");
FCustomVersionRegistrant GCustomVersionRegistrant26(GCustomVersionKey26, 41, u"Dev-Textures");
FCustomVersionRegistrant GCustomVersionRegistrant27(GCustomVersionKey27, 1, u"Dev-Streaming");
FCustomVersionRegistrant GCustomVersionRegistrant28(GCustomVersionKey28, 1, u"Dev-Cloth");
FCustomVersionRegistrant GCustomVersionRegistrant29(GCustomVersionKey29, 1, u"Dev-Foliage");
FCustomVersionRegistrant GCustomVersionRegistrant30(GCustomVersionKey30, 2, u"Dev-Media");
} // namespace
