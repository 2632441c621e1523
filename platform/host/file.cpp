// File objects, and opening and closing them as the I/O manager does: the
// access check on the device, then create and close requests to the top of
// its stack.
#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/irp_object.h"
#include "platform/host/objects.h"

namespace plat {
namespace {

bool IsFile(const FileObject* file, const char* operation) {
  if (file != nullptr && file->magic == host::internal::kFileMagic) return true;
  host::VerifierFail(std::string(operation) + ": not a file object " + host::internal::PointerText(file));
  return false;
}

// The opener may not reach a device whose stack holds a device restricted to
// the system and administrators unless it is one of those.
bool AccessAllowed(DeviceObject* device, host::Caller caller) {
  if (caller != host::Caller::User) return true;
  std::lock_guard guard(host::internal::DeviceLock());
  DeviceObject* bottom = device;
  while (bottom->lower != nullptr) bottom = bottom->lower;
  for (DeviceObject* each = bottom; each != nullptr; each = each->upper) {
    if (each->access == DeviceAccess::SystemAndAdministrators) return false;
  }
  return true;
}

NtStatus SendFileRequest(DeviceObject* device, FileObject* file, std::uint8_t major, RequestorMode mode) {
  host::RequestSpec params;
  params.majorFunction = major;
  params.requestorMode = mode;
  params.fileObject = file;
  Irp* irp = host::BuildRequest(device, params);
  if (irp == nullptr) return kStatusInsufficientResources;
  irp->status = kStatusSuccess;  // create and close start out successful, unlike Plug and Play requests
  const NtStatus status = host::SendAndWait(host::TopDeviceOf(device), irp, kWaitForever);
  FreeIrp(irp);
  return status;
}

}  // namespace

void* FileObjectContext(const FileObject* file) { return IsFile(file, "FileObjectContext") ? file->context : nullptr; }

void SetFileObjectContext(FileObject* file, void* context) {
  if (IsFile(file, "SetFileObjectContext")) file->context = context;
}

const UnicodeString* FileObjectName(const FileObject* file) {
  return IsFile(file, "FileObjectName") ? &file->nameView : nullptr;
}

}  // namespace plat

namespace plat::host {

FileObject* CreateFileObject(const std::u16string& name) {
  auto* file = new FileObject{internal::kFileMagic, name, {}, nullptr, RequestorMode::Kernel};
  file->nameView.Buffer = file->name.data();
  file->nameView.Length = static_cast<std::uint16_t>(file->name.size() * sizeof(char16_t));
  file->nameView.MaximumLength = file->nameView.Length;
  return file;
}

void DeleteFileObject(FileObject* file) {
  if (!IsFile(file, "DeleteFileObject")) return;
  file->magic = 0;
  delete file;
}

NtStatus OpenFile(DeviceObject* device, const std::u16string& name, Caller caller, FileObject** file) {
  *file = nullptr;
  if (device == nullptr || device->magic != internal::kDeviceMagic) {
    VerifierFail("OpenFile: not a device object " + internal::PointerText(device));
    return kStatusInvalidParameter;
  }
  if (!AccessAllowed(device, caller)) return kStatusAccessDenied;
  FileObject* created = CreateFileObject(name);
  const RequestorMode mode = caller == Caller::System ? RequestorMode::Kernel : RequestorMode::User;
  created->openedBy = mode;
  const NtStatus status = SendFileRequest(device, created, kIrpMjCreate, mode);
  if (!NtSuccess(status)) {
    DeleteFileObject(created);
    return status;
  }
  created->device = TopDeviceOf(device);
  {
    std::lock_guard guard(internal::DeviceLock());
    ++created->device->openFiles;
  }
  *file = created;
  return status;
}

// The close goes to the device the handle was opened on, even when that
// device has left its stack since; the last close frees a deleted device.
NtStatus CloseFile(DeviceObject*, FileObject* file) {
  if (!IsFile(file, "CloseFile")) return kStatusInvalidParameter;
  DeviceObject* device = file->device;
  const NtStatus status = SendFileRequest(device, file, kIrpMjClose, file->openedBy);
  DeleteFileObject(file);
  bool free = false;
  {
    std::lock_guard guard(internal::DeviceLock());
    free = --device->openFiles == 0 && device->deletePending;
  }
  if (free) internal::FreeDeviceObject(device);
  return status;
}

DeviceObject* FileDevice(const FileObject* file) { return IsFile(file, "FileDevice") ? file->device : nullptr; }

}  // namespace plat::host
