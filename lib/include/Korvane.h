/* SPDX-License-Identifier: MIT */
/*
 * Korvane: host library for serial-attached Korvane UHF RFID reader modules.
 *
 * Every reader command is one synchronous call: the library frames the
 * request with a CRC-16, sends it on the port, collects the reader's answer,
 * checks it and hands back the decoded fields.  Results are one-byte codes;
 * 0 is success (see KORVANE_* below for the codes the library makes itself,
 * every other value is the reader's status byte passed through).
 *
 * Ports
 *   Ports are numbered 1 to 12.  On Linux, port n opens
 *     $KORVANE_PORT_DIR/COMn            when KORVANE_PORT_DIR is set
 *                                       (a folder of links, as korvane-sim
 *                                       makes them), otherwise
 *     COM1  to COM4   /dev/ttyS0   to /dev/ttyS3
 *     COM5  to COM8   /dev/ttyUSB0 to /dev/ttyUSB3
 *     COM9  to COM12  /dev/ttyACM0 to /dev/ttyACM3
 *   Opening is exclusive: a port already opened in this program, or held by
 *   a program using this library, cannot be opened again, and an
 *   unprivileged program's open() of the device fails.  A privileged one
 *   (root, CAP_SYS_ADMIN) can still open it: the kernel lets it through.
 *   When OpenCom or OpenComPort fails, errno tells why:
 *     ENOENT     no such device         EBUSY      in use (here or elsewhere)
 *     EACCES     no permission          ENOTTY     not a serial line
 *     EINVAL     port not 1 to 12, or baud code 3
 *     EIO        the line refused its settings, or another open error
 *     ETIMEDOUT  no reader answered     EPROTO     only garbled answers came
 *   AutoOpenComPort leaves the errno of its last attempt (port 12).
 *   SetPortDevice (an extension, below) binds a port to any device path.
 *
 *   Vanished devices.  When the line hangs up under a call (an adapter
 *   pulled out, the program behind a pseudo-terminal gone: a read or poll
 *   gives EIO, ENODEV, ENXIO or a hang-up), the call ends at once with 0x30
 *   and the cause in errno (EIO for a bare hang-up).  The library lets go
 *   of the line at once, so the port no longer holds its number or its
 *   device: a new OpenComPort on it opens the device afresh once it is
 *   back.  Until then every call on the port gives 0x30 at once with the
 *   same errno; CloseSpecComPort forgets it (0x37 after that, as for any
 *   port not open).
 *
 * Windows
 *   Port n is \\.\COMn, which reaches ports above 9 too.  A port numbered
 *   above 12, as USB adapters often are, is reached by binding a port
 *   number to its device name: SetPortDevice(12, "\\.\COM15") (the C++ API
 *   and korvane.exe do so for "COM15" and "\\.\COM15").
 *   A failure leaves its cause in two places.  errno is that of the
 *   library's C runtime, msvcrt.dll: programs built with MinGW against
 *   msvcrt see it; programs built with Microsoft's compiler (the Universal
 *   CRT) have an errno of their own and never do.  Every program sees the
 *   same cause in GetLastError(), read right after the call:
 *     ENOENT     ERROR_FILE_NOT_FOUND   EBUSY      ERROR_BUSY
 *     EACCES     ERROR_ACCESS_DENIED    ENOTTY     ERROR_BAD_DEVICE
 *     EINVAL     ERROR_INVALID_PARAMETER
 *     ETIMEDOUT  ERROR_TIMEOUT          EPROTO     ERROR_INVALID_DATA
 *     ENODEV     ERROR_DEVICE_NOT_CONNECTED (the device went away; the
 *                call that met it leaves the code the driver gave, such as
 *                ERROR_ACCESS_DENIED or ERROR_GEN_FAILURE of a pulled USB
 *                adapter)
 *     any other  ERROR_IO_DEVICE
 *   A device that goes away is let go of at once, as on Linux (see
 *   Vanished devices above).
 *
 * Baud-rate codes
 *   0 = 9600, 1 = 19200, 2 = 38400, 3 = rejected (0x30), 4 = 56000,
 *   5 = 57600, 6 = 115200 bit/s; 7 to 255 keep the port's current rate.
 *   Where the system lacks termios2 (qemu-user, some containers), lines are
 *   set through termios, which has no 56000: code 4 then fails with EIO.
 *
 * Receive
 *   An answer is complete as soon as its length byte + 1 bytes have arrived
 *   (length byte above 3); the library reads no byte past it, except bytes
 *   of the next frame of an inventory answer, read with the end of a frame
 *   that says more follows and kept for the calls that take that frame.
 *   No byte
 *   within 500 ms, or no complete answer within 1000 ms, gives 0x30, within
 *   a few milliseconds of these limits whatever the line's read time-outs
 *   (also after Writebaud).  Bytes that follow are left on the line and
 *   discarded before the next request (with any kept ones).  On a line
 *   whose bytes come at a steady pace, the rest of a frame is waited for
 *   by its wire time at the pace last seen (at most the line's rate), in
 *   one pause that a hang-up cuts short.
 *
 *   A frame whose command code is not the request's is not its answer (a
 *   late answer to an earlier call, an active-mode report with code 0xEE):
 *   it is skipped, and the wait goes on within the same limits.  When only
 *   such frames came, GetReaderInformation and GetWorkModeParameter return
 *   0xEE at the 1000 ms limit, every other command 0x30.
 *
 *   Inventory answers of several frames (status 0x03 of Inventory_G2, 0x17
 *   of inventory2_6B: more follows): each call takes one frame.  The next
 *   call of the same inventory on that port (same request data; the same
 *   reader address, its written-back address or 0xFF) continues the answer
 *   only while it is still arriving, that is, when the call comes within
 *   500 ms (the first-byte limit) of the answer's last frame.  It then
 *   sends nothing and takes the next frame; when none has started by the
 *   end of those 500 ms, the same call sends the request afresh and takes
 *   its answer, all within its 1000 ms limit (a reader that sends one frame
 *   per request).  A call that comes later finds the answer stale: what is
 *   left of it is discarded and the request sent afresh, so no frame of an
 *   old answer is handed over as current.  Any other command (or the same
 *   inventory with other data) first waits for the frames still coming,
 *   each within 500 ms of the last and all within 1000 ms, discards them,
 *   then sends.  SendDataToPort, ReadActiveModeData and closing the port
 *   end the answer.
 *
 *   Late answers.  The protocol carries no request id, so a late answer
 *   with the right command code would pass for the next call's.  After a
 *   call that ended without its answer (0x30 or 0xEE), the next
 *   request on that port first waits until the earlier request's answer
 *   window (1000 ms from its send) has passed, discards whatever came,
 *   then sends (SendDataToPort does not wait: a client's raw exchange is
 *   its own).  This costs time only after a failure.  The two
 *   identification attempts of OpenComPort ask the same and do not wait
 *   for each other.
 *
 *   Short answers.  A success answer (status 0) too short for what its
 *   command takes is a communication error (0x30), and nothing is written:
 *   GetReaderInformation and GetWorkModeParameter with fewer than 9 data
 *   bytes, ReadCard_G2 with fewer than 2 * WordNum, ReadCard_6B with fewer
 *   than ReadLen, Inventory_6B without an ID, CheckReadProtected_G2 and
 *   CheckLock_6B without their byte.  Counts are clamped to what an
 *   inventory answer carries whole.
 *
 *   Time limits.  Every call ends within its limits whatever the line and
 *   the load: the wait for the port's lock is at most 4700 ms (as long as
 *   one other call on the port can hold it; then 0x30, and OpenComPort
 *   writes -1 to PortIndex); CloseComPort waits at most 4700 ms in all for
 *   the ports other threads hold, leaves a port still held then open, and
 *   answers 0; the wait for a late answer at most 1000 ms, for the rest of
 *   an answer broken off at most 2500 ms; the wait for a pause between
 *   active-mode reports at most 100 ms; a request's write at most 1000 ms
 *   (a stuck line; SendDataToPort: 20 ms per byte and 20 ms); the
 *   tag-write pause 100 ms; the answer 1000 ms.
 *
 * Buffers
 *   Every buffer belongs to the caller; the library reads or fills it during
 *   the call and keeps no pointer to it.  The library allocates nothing per
 *   call and never throws.
 *
 * Threads
 *   Every port has its own re-entrant lock and its own request and reply
 *   buffers.  Every command, OpenComPort, CloseSpecComPort and
 *   ReadActiveModeData hold the lock of their port for the whole exchange
 *   (request, wait, answer, decoding): calls on one port run one after
 *   another, in the order they get the lock, and every rule above holds per
 *   port.  Calls on different ports run at the same time; none waits for
 *   another port.  AutoOpenComPort and CloseComPort take each port's lock
 *   in turn while they try or close it.  SetPortDevice takes the port
 *   table's own short lock, never held during an exchange.  The frame
 *   observer is called for one frame at a time, whichever port it is on.
 *   OpenCom, SendDataToPort, GetDataFromPort, GetCRC and CheckCRC take no
 *   lock; a client that calls them from several threads serialises them
 *   itself.  The library creates no threads.
 *
 * Traffic log
 *   When "writelog.txt" exists in the current directory at an open of the
 *   port (OpenCom or OpenComPort; the switch is read afresh at every open,
 *   so the identification exchange of OpenComPort is logged too), every
 *   frame sent and every chunk received on that port is appended to
 *   YYMMDDhhmm.log in the current directory.
 *
 *   Masking.  What is secret in a frame is decided by the frame itself,
 *   whichever call sends or receives it (a command, SendDataToPort and
 *   GetDataFromPort, the wait that discards a late answer or the rest of
 *   one, a frame skipped as not the call's answer), and written as "**"
 *   per byte:
 *     - in a request, by its command code: access and kill passwords, the
 *       data of reserved-bank writes (WriteCard_G2, WriteBlock_G2 with
 *       Mem 0), and the CRC of a request that carries either (they could
 *       be worked out from it).  EPC and write data go out whole while
 *       their word counts are halved, so an odd length shows only in the
 *       frame's length: in a raw frame where two readings fit, the bytes
 *       secret in either are masked.  Bytes that form no request the rules
 *       can place (a cut frame, a wrong length byte) are masked past the
 *       command code.
 *     - in a received frame, its data and CRC when it may answer a read of
 *       the reserved bank: while such a read sent on the port awaits its
 *       answer (up to 1000 ms from its send) every received frame is
 *       masked so (bytes out of step with the frames could hold the
 *       passwords), and after that a read answer (code 0x02) when the last
 *       read sent on the port was of the reserved bank.
 *   The frame observer (below) withholds exactly the bytes the log masks.
 *
 * Linking
 *   C and C++: #include <Korvane.h>, link with -lKorvane.  The names in the
 *   C++-only block at the end have C++ linkage, as their decorated Windows
 *   names do.
 */
#ifndef KORVANE_H
#define KORVANE_H

#include "korvane_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define KORVANE_CALL __stdcall
#else
#define KORVANE_CALL
#endif

#if defined(_WIN32)
#if defined(KORVANE_BUILDING) && !defined(_WIN64)
/* 32-bit: the names come from the DLL's .def file (standard-call names
 * plain, "_OpenCom@8"), not from the compiler's decorated ones. */
#define KORVANE_API
#elif defined(KORVANE_BUILDING)
#define KORVANE_API __declspec(dllexport)
#else
#define KORVANE_API __declspec(dllimport)
#endif
#else
#define KORVANE_API __attribute__((visibility("default")))
#endif

/* Result codes made by the library itself. */
#define KORVANE_OK 0x00
#define KORVANE_NO_ACTIVE_DATA 0x0E  /* ReadActiveModeData: nothing waiting */
#define KORVANE_COMM_ERROR 0x30      /* no or incomplete answer, open failed */
#define KORVANE_CRC_ERROR 0x31       /* answer's CRC-16 wrong */
#define KORVANE_PORT_OPENED 0x35     /* OpenComPort: port already identified */
#define KORVANE_INVALID_HANDLE 0x37  /* port not open, or not 1 to 12 */
#define KORVANE_WRONG_ANSWER 0xEE    /* answer is for another command */
#define KORVANE_PARAMETER_ERROR 0xFF /* request cannot be framed (see below) */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Ports ------------------------------------------------------------ */

/* Opens and configures a port without talking to a reader: 0, 0x30 (baud
 * code 3, settings refused) or 0x37 (bad number, absent or busy device).
 * On 32-bit Windows this is the standard-call "_OpenCom@8".  An ELF symbol
 * cannot carry that name ('@' marks a symbol version), so here it is
 * exported as "OpenCom". */
KORVANE_API int KORVANE_CALL OpenCom(int Port, int BaudCode);

/* Opens Port and identifies the reader on it (GetReaderInformation to
 * address 0xFF, two attempts).  0: *ComAdr = the reader's address,
 * *PortIndex = Port.  0x30: nothing answered or the port cannot be opened,
 * *PortIndex = -1.  0x35: the port is already identified, nothing written. */
KORVANE_API int KORVANE_CALL OpenComPort(int Port, unsigned char *ComAdr, unsigned char BaudCode,
                                         int *PortIndex);

/* Tries OpenComPort on ports 1 to 12 in order; the first that answers is
 * written to *Port and *PortIndex.  None: both -1, result of port 12. */
KORVANE_API int KORVANE_CALL AutoOpenComPort(int *Port, unsigned char *ComAdr,
                                             unsigned char BaudCode, int *PortIndex);

/* Closes every open port.  Always 0. */
KORVANE_API int KORVANE_CALL CloseComPort(void);

/* Closes one port: 0 (also when it was not open) or 0x30. */
KORVANE_API int KORVANE_CALL CloseSpecComPort(int Port);

/* ---- Reader information and configuration ----------------------------- */
/* *ComAdr receives the answering reader's address on status 0 (not
 * Writebaud).  Outputs are written on status 0 only. */

KORVANE_API int KORVANE_CALL GetReaderInformation(
    unsigned char *ComAdr, unsigned char *Version /* 2 bytes */, unsigned char *ReaderType,
    unsigned char *ProtocolFlags /* 2 bytes */, unsigned char *dmaxfre, unsigned char *dminfre,
    unsigned char *PowerDbm, unsigned char *ScanTime, int PortIndex);
KORVANE_API int KORVANE_CALL Writedfre(unsigned char *ComAdr, unsigned char *dmaxfre,
                                       unsigned char *dminfre, int PortIndex);
KORVANE_API int KORVANE_CALL WriteComAdr(unsigned char *ComAdr, unsigned char *NewComAdr,
                                         int PortIndex);
KORVANE_API int KORVANE_CALL WriteScanTime(unsigned char *ComAdr, unsigned char *ScanTime,
                                           int PortIndex);
/* Once a valid answer has come (whatever its status) the local line is
 * switched to *BaudCode; code 3 returns 0x30 and keeps the old rate. */
KORVANE_API int KORVANE_CALL Writebaud(unsigned char *ComAdr, unsigned char *BaudCode,
                                       int PortIndex);
KORVANE_API int KORVANE_CALL SetPowerDbm(unsigned char *ComAdr, unsigned char PowerDbm,
                                         int PortIndex);

/* ---- EPC C1G2 tags ------------------------------------------------------ */
/* A tag is selected by EPC (EPCLen bytes, sent as EPCLen / 2 words),
 * optionally narrowed by MaskAdr and MaskLen when MaskFlag is 1 (two more
 * request bytes; any other MaskFlag sends none).  Passwords are 4 bytes,
 * first byte first.  *ErrorCode is -1 after status 0, the tag's error code
 * after status 0xFC (0 when the reader sent none), untouched otherwise.
 * Other outputs are written on status 0 only, unless a command says
 * otherwise; library failures (0x30, 0x31, 0x37) write nothing.
 *
 * Len, the request's length byte, is given with each command that can
 * outgrow it: a request whose Len would exceed 255 is not sent, nothing is
 * written, and the result is 0xFF. */

/* EPCList must hold 249 bytes: records of a length byte and that many EPC
 * bytes.  *TagCount, *TotalLen, EPCList and *ComAdr are written for every
 * status when the answer carries data: the whole records the answer
 * carries, no more than its count announces (a cut record is dropped); an
 * answer without data writes only *TagCount = 0.  One call takes one answer frame: after status
 * 0x03 (more follows) the next Inventory_G2 on the port takes the next frame (see Receive above),
 * so a loop of calls sees every tag. */
KORVANE_API int KORVANE_CALL Inventory_G2(unsigned char *ComAdr, unsigned char *EPCList,
                                          int *TotalLen, int *TagCount, int PortIndex);
/* Data must hold up to 250 bytes: it receives the answer's data; a success
 * answer with fewer than 2 * WordNum data bytes gives 0x30.
 * Len = EPCLen + 12 (+ 2 with the mask): EPCLen above 243 (241). */
KORVANE_API int KORVANE_CALL ReadCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                         unsigned char Mem, unsigned char WordPtr,
                                         unsigned char WordNum, unsigned char *Password,
                                         unsigned char MaskAdr, unsigned char MaskLen,
                                         unsigned char MaskFlag, unsigned char *Data,
                                         unsigned char EPCLen, int *ErrorCode, int PortIndex);
/* Sends all WriteLen bytes, as WriteLen / 2 words; waits 100 ms before
 * receiving.  Reserved is not used.  Len = EPCLen + WriteLen + 12 (+ 2 with
 * the mask): EPCLen + WriteLen above 243 (241) gives 0xFF. */
KORVANE_API int KORVANE_CALL WriteCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                          unsigned char Mem, unsigned char WordPtr,
                                          unsigned char WriteLen, unsigned char *WriteData,
                                          unsigned char *Password, unsigned char MaskAdr,
                                          unsigned char MaskLen, unsigned char MaskFlag,
                                          int Reserved, unsigned char EPCLen, int *ErrorCode,
                                          int PortIndex);
/* Writes NewEPC into the one tag in the field.  Len = NewEPCLen + 9:
 * NewEPCLen above 246 gives 0xFF.  *ComAdr is not written. */
KORVANE_API int KORVANE_CALL WriteEPC_G2(unsigned char *ComAdr, unsigned char *Password,
                                         unsigned char *NewEPC, unsigned char NewEPCLen,
                                         int *ErrorCode, int PortIndex);
/* Kills the tag.  Len = EPCLen + 9 (+ 2): EPCLen above 246 (244) gives
 * 0xFF.  *ComAdr is not written. */
KORVANE_API int KORVANE_CALL DestroyCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                            unsigned char *KillPassword, unsigned char MaskAdr,
                                            unsigned char MaskLen, unsigned char MaskFlag,
                                            unsigned char EPCLen, int *ErrorCode, int PortIndex);
/* ProtectArea 0 kill password, 1 access password, 2 EPC, 3 TID, 4 user;
 * ProtectMode 0 open, 1 permanently open, 2 secured only, 3 never.
 * Len = EPCLen + 11 (+ 2): EPCLen above 244 (242) gives 0xFF.  *ComAdr is
 * not written. */
KORVANE_API int KORVANE_CALL SetCardProtect_G2(unsigned char *ComAdr, unsigned char *EPC,
                                               unsigned char ProtectArea, unsigned char ProtectMode,
                                               unsigned char *Password, unsigned char MaskAdr,
                                               unsigned char MaskLen, unsigned char MaskFlag,
                                               unsigned char EPCLen, int *ErrorCode, int PortIndex);
/* Len = EPCLen + 12 (+ 2): EPCLen above 243 (241) gives 0xFF.  *ComAdr is
 * not written. */
KORVANE_API int KORVANE_CALL EraseCard_G2(unsigned char *ComAdr, unsigned char *EPC,
                                          unsigned char Mem, unsigned char WordPtr,
                                          unsigned char WordNum, unsigned char *Password,
                                          unsigned char MaskAdr, unsigned char MaskLen,
                                          unsigned char MaskFlag, unsigned char EPCLen,
                                          int *ErrorCode, int PortIndex);
/* Len = EPCLen + 9 (+ 2): EPCLen above 246 (244) gives 0xFF.  The
 * read-protection calls do not write *ComAdr. */
KORVANE_API int KORVANE_CALL SetReadProtect_G2(unsigned char *ComAdr, unsigned char *EPC,
                                               unsigned char *Password, unsigned char MaskAdr,
                                               unsigned char MaskLen, unsigned char MaskFlag,
                                               unsigned char EPCLen, int *ErrorCode, int PortIndex);
KORVANE_API int KORVANE_CALL SetMultiReadProtect_G2(unsigned char *ComAdr, unsigned char *Password,
                                                    int *ErrorCode, int PortIndex);
KORVANE_API int KORVANE_CALL RemoveReadProtect_G2(unsigned char *ComAdr, unsigned char *Password,
                                                  int *ErrorCode, int PortIndex);
/* *ReadProtected: 0 not protected, 1 protected. */
KORVANE_API int KORVANE_CALL CheckReadProtected_G2(unsigned char *ComAdr,
                                                   unsigned char *ReadProtected, int *ErrorCode,
                                                   int PortIndex);
/* EASFlag 1 sets the tag's EAS alarm bit, 0 clears it.  Len = EPCLen + 10
 * (+ 2): EPCLen above 245 (243) gives 0xFF. */
KORVANE_API int KORVANE_CALL SetEASAlarm_G2(unsigned char *ComAdr, unsigned char *EPC,
                                            unsigned char *Password, unsigned char MaskAdr,
                                            unsigned char MaskLen, unsigned char MaskFlag,
                                            unsigned char EASFlag, unsigned char EPCLen,
                                            int *ErrorCode, int PortIndex);
/* Status 0: the reader sees a tag with its alarm bit set. */
KORVANE_API int KORVANE_CALL CheckEASAlarm_G2(unsigned char *ComAdr, int *ErrorCode, int PortIndex);
/* Locks user block BlockNum for good.  Len = EPCLen + 10 (+ 2): EPCLen
 * above 245 (243) gives 0xFF.  *ComAdr is not written. */
KORVANE_API int KORVANE_CALL LockUserBlock_G2(unsigned char *ComAdr, unsigned char *EPC,
                                              unsigned char *Password, unsigned char MaskAdr,
                                              unsigned char MaskLen, unsigned char MaskFlag,
                                              unsigned char BlockNum, unsigned char EPCLen,
                                              int *ErrorCode, int PortIndex);
/* As WriteCard_G2 (same Len and limits), with the block-write command. */
KORVANE_API int KORVANE_CALL WriteBlock_G2(unsigned char *ComAdr, unsigned char *EPC,
                                           unsigned char Mem, unsigned char WordPtr,
                                           unsigned char WriteLen, unsigned char *WriteData,
                                           unsigned char *Password, unsigned char MaskAdr,
                                           unsigned char MaskLen, unsigned char MaskFlag,
                                           int Reserved, unsigned char EPCLen, int *ErrorCode,
                                           int PortIndex);

/* ---- ISO 18000-6B tags --------------------------------------------------- */
/* ID is 8 bytes.  None of these writes *ComAdr back.  *ErrorCode as for
 * the EPC C1G2 commands. */

/* ID written when the answer carries one (Len 0x0D), whatever the
 * status; status 0 without an ID gives 0x30. */
KORVANE_API int KORVANE_CALL Inventory_6B(unsigned char *ComAdr, unsigned char *ID, int PortIndex);
/* Condition 0 equal, 1 unequal, 2 greater, 3 less; Mask selects the bytes of
 * ConditionContent (8 bytes) compared at StartAddress, MSB = first byte.
 * IDList must hold 2040 bytes.  When the answer carries data, whatever the
 * status: *IDCount = its count c, clamped to the IDs the answer carries
 * whole, and, if c > 0, IDList = those 8 * c bytes.  After status 0x17 (more follows) the next
 * call with the same condition takes the answer's next frame (see Receive
 * above). */
KORVANE_API int KORVANE_CALL inventory2_6B(unsigned char *ComAdr, unsigned char Condition,
                                           unsigned char StartAddress, unsigned char Mask,
                                           unsigned char *ConditionContent, unsigned char *IDList,
                                           int *IDCount, int PortIndex);
/* On status 0 Data receives ReadLen bytes; an answer with fewer gives
 * 0x30 and writes nothing. */
KORVANE_API int KORVANE_CALL ReadCard_6B(unsigned char *ComAdr, unsigned char *ID,
                                         unsigned char StartAddress, unsigned char ReadLen,
                                         unsigned char *Data, int *ErrorCode, int PortIndex);
/* Len = WriteLen + 19: the data is followed by six zero bytes.  WriteLen
 * above 236 cannot be framed: 0xFF, nothing sent.  Status 0: *WrittenLen =
 * WriteLen. */
KORVANE_API int KORVANE_CALL WriteCard_6B(unsigned char *ComAdr, unsigned char *ID,
                                          unsigned char StartAddress, unsigned char *WriteData,
                                          unsigned char WriteLen, unsigned char *WrittenLen,
                                          int *ErrorCode, int PortIndex);
KORVANE_API int KORVANE_CALL CheckLock_6B(unsigned char *ComAdr, unsigned char *ID,
                                          unsigned char StartAddress, unsigned char *LockState,
                                          int *ErrorCode, int PortIndex);
KORVANE_API int KORVANE_CALL LockByte_6B(unsigned char *ComAdr, unsigned char *ID,
                                         unsigned char StartAddress, int *ErrorCode, int PortIndex);

/* ---- Work mode ------------------------------------------------------------ */
/* The three commands write *ComAdr back on status 0. */

KORVANE_API int KORVANE_CALL SetWGParameter(unsigned char *ComAdr, unsigned char WiegandMode,
                                            unsigned char OutputInterval, unsigned char PulseWidth,
                                            unsigned char PulseInterval, int PortIndex);
/* WorkModeParam: 6 bytes (mode, state bits, memory area, start address,
 * read count, 0). */
KORVANE_API int KORVANE_CALL SetWorkMode(unsigned char *ComAdr, unsigned char *WorkModeParam,
                                         int PortIndex);
/* WorkModeParam must hold 250 bytes: the answer's whole data area, which
 * begins with the four Wiegand bytes and the work-mode bytes 0 to 4 (an
 * answer with fewer gives 0x30).  An answer for another command gives
 * 0xEE. */
KORVANE_API int KORVANE_CALL GetWorkModeParameter(unsigned char *ComAdr,
                                                  unsigned char *WorkModeParam, int PortIndex);
/* Sends nothing: hands over up to 1000 raw bytes that the reader sent by
 * itself (unframed: several reports or part of one) and discards the rest.
 * ModeData must hold 1000 bytes.  0 with *DataLen > 0, or 0x0E with
 * *DataLen = 0 when nothing was waiting; 0x37 on a port without handle.
 * Nothing goes to the traffic log; the frame observer sees the data. */
KORVANE_API int KORVANE_CALL ReadActiveModeData(unsigned char *ModeData, int *DataLen,
                                                int PortIndex);

/* ---- Extension: frame observer ----------------------------------------------
 * Not one of the reader's exports: a hook for tools that show the traffic.
 * The observer is called once per whole frame, in both directions, on the
 * calling thread, one frame at a time (calls on other ports wait for it to
 * return before they hand over theirs): every request sent, every
 * whole frame received (answers, and frames skipped or discarded as not the
 * call's answer), the exchange of the open calls while they identify a
 * reader, ReadActiveModeData's data, and raw SendDataToPort and
 * GetDataFromPort frames.  Received bytes that do not form a frame (garbage,
 * a cut frame) are handed over as they came, once.
 *   frame     the bytes, with every byte the traffic log masks (see Traffic
 *             log above) replaced by 0x00;
 *   withheld  withheld[i] is non-zero exactly for those bytes;
 *   unixMicroseconds  wall-clock time (CLOCK_REALTIME) when the frame was
 *             sent or completed.
 * Both buffers are valid only during the call.  Works whether traffic
 * logging is on or not.  The observer must not call library exports. */
enum { KORVANE_FRAME_SENT = 0, KORVANE_FRAME_RECEIVED = 1 };
typedef void (*KorvaneFrameObserver)(void *context, int port, int direction,
                                     const unsigned char *frame, const unsigned char *withheld,
                                     int length, long long unixMicroseconds);
/* One observer per process; NULL removes it.  Returns 0. */
KORVANE_API int KORVANE_CALL SetFrameObserver(KorvaneFrameObserver observer, void *context);

/* ---- Extension: port devices -----------------------------------------------
 * Not one of the reader's exports: binds port number Port (1 to 12) to the
 * device Device for this process, so that every open of that port (OpenCom,
 * OpenComPort, AutoOpenComPort) opens Device: any path, such as a
 * /dev/serial/by-id/ name that survives re-plugging, with no link folder
 * and no environment variable.  NULL or "" unbinds: the port opens its own
 * device again (see Ports above; KORVANE_PORT_DIR works as before for the
 * ports not bound).  The binding takes effect at the port's next open; a
 * line already open stays as it is.  0; 0x37 (errno EINVAL) for a port not
 * 1 to 12; 0xFF (errno ENAMETOOLONG) for a path of 4096 bytes or more. */
KORVANE_API int KORVANE_CALL SetPortDevice(int Port, const char *Device);

#ifdef __cplusplus
} /* extern "C" */

/* ---- C++ linkage ---------------------------------------------------------- */

/* Purges the port, then writes the frame in one write: 0, 0x30 (short
 * write) or 0x37. */
KORVANE_API int KORVANE_CALL SendDataToPort(unsigned char *Frame, unsigned int FrameLen,
                                            int PortIndex);
/* Collects one answer frame into Frame, which must hold 256 bytes; at most
 * that many are stored.  *FrameLen counts the bytes stored; the frame itself
 * is Frame[0] + 1 bytes.  0, 0x30 or 0x37. */
KORVANE_API int KORVANE_CALL GetDataFromPort(unsigned char *Frame, int *FrameLen, int PortIndex);
/* CRC-16 over Length bytes, written low byte first to Buffer[Length] and
 * Buffer[Length + 1] (FF FF at Buffer[0] for Length <= 0). */
KORVANE_API void KORVANE_CALL GetCRC(unsigned char *Buffer, int Length);
/* Length is the whole frame including its CRC; 0 if it is correct, else
 * 0x31.  Overwrites Buffer[Length] and Buffer[Length + 1]. */
KORVANE_API int KORVANE_CALL CheckCRC(unsigned char *Buffer, int Length);

/* Sample exports kept for compatibility; they do nothing for the reader. */
KORVANE_API int fnKorvane(void); /* returns 42 */
extern KORVANE_API int nKorvane;
class KORVANE_API CKorvane {
 public:
  CKorvane();
  CKorvane &operator=(const CKorvane &);
};
#endif /* __cplusplus */

#endif /* KORVANE_H */
