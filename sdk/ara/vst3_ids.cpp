// Storage for the ARA companion interface ids; compiled exactly once into
// the VST3 id library so every user shares one definition.
#include "ara/vst3.h"

namespace ARA {

DEF_CLASS_IID(IMainFactory)
DEF_CLASS_IID(IPlugInEntryPoint)
DEF_CLASS_IID(IPlugInEntryPoint2)

}  // namespace ARA
