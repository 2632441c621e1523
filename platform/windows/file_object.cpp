// File objects: the per-open context and the name opened below the device.
#include "platform/windows/kernel.h"

namespace plat {

using windows::FromKernel;
using windows::ToKernel;

void* FileObjectContext(const FileObject* file) { return ToKernel(file)->FsContext; }

void SetFileObjectContext(FileObject* file, void* context) { ToKernel(file)->FsContext = context; }

const UnicodeString* FileObjectName(const FileObject* file) { return FromKernel(&ToKernel(file)->FileName); }

}  // namespace plat
