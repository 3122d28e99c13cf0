// SPDX-License-Identifier: MIT
// The library exports this program imports.  They are bound by name when the
// program is loaded (it is linked with immediate binding), so the program
// does not start without the library.  The port-level and sample exports
// (CloseComPort, OpenCom, SendDataToPort, GetDataFromPort, GetCRC, CheckCRC,
// fnKorvane, nKorvane, CKorvane) are not used.
#pragma once

#include <Korvane.h>

namespace KorvaneM_DLL {
// Ports and reader configuration.
using ::AutoOpenComPort;
using ::CloseSpecComPort;
using ::GetReaderInformation;
using ::OpenComPort;
using ::SetPowerDbm;
using ::Writebaud;
using ::WriteComAdr;
using ::Writedfre;
using ::WriteScanTime;
// EPC C1G2 tags.
using ::CheckEASAlarm_G2;
using ::CheckReadProtected_G2;
using ::DestroyCard_G2;
using ::EraseCard_G2;
using ::Inventory_G2;
using ::LockUserBlock_G2;
using ::ReadCard_G2;
using ::RemoveReadProtect_G2;
using ::SetCardProtect_G2;
using ::SetEASAlarm_G2;
using ::SetMultiReadProtect_G2;
using ::SetReadProtect_G2;
using ::WriteBlock_G2;
using ::WriteCard_G2;
using ::WriteEPC_G2;
// ISO 18000-6B tags.
using ::CheckLock_6B;
using ::inventory2_6B;
using ::Inventory_6B;
using ::LockByte_6B;
using ::ReadCard_6B;
using ::WriteCard_6B;
// Work mode.
using ::GetWorkModeParameter;
using ::ReadActiveModeData;
using ::SetWGParameter;
using ::SetWorkMode;
}  // namespace KorvaneM_DLL
