// Access to a device for the system and administrators only, the rule a
// device that exposes raw hardware access needs: a protected discretionary
// list granting all access to LocalSystem and to the Administrators alias
// ("D:P(A;;GA;;;SY)(A;;GA;;;BA)"). The toolchain has no library with the
// kernel's secure-creation or SDDL helpers, so the list is built here and set
// on the device object; the I/O manager checks it at every open.
#include "platform/windows/device_security.h"

#include <cstddef>

extern "C" {
NTSYSAPI NTSTATUS NTAPI RtlCreateAcl(PACL acl, ULONG aclLength, ULONG aclRevision);
NTSYSAPI NTSTATUS NTAPI RtlAddAccessAllowedAce(PACL acl, ULONG aceRevision, ACCESS_MASK accessMask, PSID sid);
NTKERNELAPI NTSTATUS NTAPI ObSetSecurityObjectByPointer(PVOID object, SECURITY_INFORMATION securityInformation,
                                                        PSECURITY_DESCRIPTOR securityDescriptor);
}

namespace plat::windows {
namespace {

// Security identifiers as the kernel lays them out: revision 1, the count of
// sub-authorities, the NT authority (5), then the sub-authorities.
alignas(4) constexpr UCHAR kLocalSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};  // S-1-5-18
alignas(4) constexpr UCHAR kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5,
                                                   32, 0, 0, 0, 0x20, 2, 0, 0};  // S-1-5-32-544

// An allowed entry is its 4-byte header and its mask, then the identifier.
constexpr ULONG kAceFixedSize = 4 + sizeof(ACCESS_MASK);
// The absolute form on x64: revision, padding, control, four pointers. The
// toolchain declares the record only in the file-system headers.
constexpr std::size_t kSecurityDescriptorSize = 40;
constexpr ULONG kAclSize =
    sizeof(ACL) + 2 * std::size_t{kAceFixedSize} + sizeof(kLocalSystemSid) + sizeof(kAdministratorsSid);

}  // namespace

NTSTATUS RestrictToSystemAndAdministrators(PDEVICE_OBJECT device) {
  alignas(8) UCHAR aclBytes[kAclSize];
  auto* acl = reinterpret_cast<PACL>(aclBytes);
  NTSTATUS status = RtlCreateAcl(acl, kAclSize, ACL_REVISION);
  if (NT_SUCCESS(status)) {
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, const_cast<UCHAR*>(kLocalSystemSid));
  }
  if (NT_SUCCESS(status)) {
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, const_cast<UCHAR*>(kAdministratorsSid));
  }
  alignas(8) UCHAR descriptor[kSecurityDescriptorSize];
  if (NT_SUCCESS(status)) status = RtlCreateSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION);
  if (NT_SUCCESS(status)) status = RtlSetDaclSecurityDescriptor(descriptor, TRUE, acl, FALSE);
  if (!NT_SUCCESS(status)) return status;
  // "P": the list is protected and inherits nothing. The object manager keeps
  // its own copy; the local records may go.
  return ObSetSecurityObjectByPointer(device, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      descriptor);
}

}  // namespace plat::windows
