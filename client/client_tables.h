// The two tables of entries handed to display clients. Each table's working
// entries act only while its client is the active one.
#pragma once
#include "public/client_records.h"

namespace usbdisp {

extern const ClientFunctionTable PrimaryTable;
extern const ClientFunctionTable SecondaryTable;

}  // namespace usbdisp
