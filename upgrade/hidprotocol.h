/*
 * Declares one QObject that speaks two protocols over a single hidapi handle: named boot-loader
 * commands and framed audio parameter commands. Both build their reports in m_report, so only one
 * command can be prepared at a time. Opening the device sets the state from which hidUpdateStatus
 * advances one step per call, either directly or from the endless loop in run. Answers are read by
 * polling, with waits that keep the event loop alive.
 */
#pragma once

#include "hidparam.h"

#include <QObject>
#include <QByteArray>
#include <cstdint>
#include <cwchar>

// Repeats hidapi's own opaque declaration, so users of this header need not include hidapi.h.
struct hid_device_;
typedef struct hid_device_ hid_device;

// Four bytes of framing are added to this, so the largest command report is 64 bytes.
#define HID_UPGRADE_MAX_VALID_DATA_LENGTH 60

// The values index kStateNames, so a new state needs its name at the same position. stateName also
// takes stateBusy as the upper bound, so it has to stay last.
enum HidState_t {
    stateClosed = 0,
    stateAttached,
    stateOpened,
    stateLinking,
    stateReadDSVersion,
    stateReadDevVersion,
    stateLinked,
    stateReadID,
    stateKeepLinked,
    stateStartGetPara,
    stateReadAdcParam,
    stateReadDacParam,
    stateReadI2sParam,
    stateGetSpkEqNums,
    stateReadSpkEqParam,
    stateGetMicEqNums,
    stateReadMicEqParam,
    stateReadAlgParam,
    stateEndGetParam,
    stateFinishedOK,
    stateFinishedFail,
    stateIdle,
    stateBusy,
};

// Boot-loader command protocol over one hidapi handle: command and data
// reports with their checksum, answer polling, one operation per command.
class hidProtocol : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHandshakeLength = 6;
    static const unsigned char kDefaultHandshake[kHandshakeLength];

    explicit hidProtocol(QObject *parent = nullptr);
    ~hidProtocol() override;

    // Device handle
    bool hidOpenDevie(uint16_t vid, uint16_t pid, const wchar_t *serial = nullptr);
    bool isOpened() const { return m_handle != nullptr; }
    void HidClose();
    void localEventWaiting(uint16_t ms);

    // Reports
    // Waits 1 ms before the write unless the caller has kept that wait itself.
    int hidSend_UpgradeCmd(const unsigned char *data, uint16_t n, uint8_t kind, bool waitBefore = true);
    // Returns the raw report size, 0 on timeout or a negative error; len holds the payload size,
    // which is the one to use with dst.
    int ReadData(unsigned char *dst, uint16_t &len);
    // Only fills m_report and returns the report size, or -1 if n is over the limit; nothing is
    // written to the device.
    int build_UpgradeCmdPacket(const unsigned char *data, uint16_t n);
    int build_Upgrade_Data_Packet(const unsigned char *data, uint16_t n);
    // Points into the object and shows the most recently built report until the next build
    // overwrites it.
    const unsigned char *reportBuffer() const { return m_report; }

    // Commands used by the upgrade driver
    void hid_CMD_SDK_Jump_to_DUZIVIRIZ_is_ok_1_1();
    void hidShakeHand(uint32_t crc);
    void hid_CMD_SDK_duziviriz_version_2_1();
    void hid_CMD_Code_3_2(uint32_t address, uint32_t length, uint16_t waitMs);
    void hid_CMD_Upgrade_is_ok_4_1(uint32_t size);
    void hid_CMD_Finish_is_ok_4_2();

    // Commands the application does not send
    void hid_CMD_SDK_Jump_to_ROMBOOT_is_ok_1_2();
    void hid_CMD_DuzivIriz_Read_3_0(uint32_t address, uint32_t length, uint16_t unused);
    void hid_CMD_Data_Continuous_4_3_1();
    void hid_CMD_Data_Continuous_4_3_3();
    void hid_CMD_Data_Continuous_4_3_3_last();
    int ReadData_cmd_hid_4_3_2(unsigned char *dst, uint16_t &len);
    int ReadData_cmd_hid_4_3_3_last(unsigned char *dst, uint16_t &len);

    // The six bytes sent after "cm_vcrc"; configurable, defaults to kDefaultHandshake.
    void setHandshakeConstant(const QByteArray &bytes);
    QByteArray handshakeConstant() const;

    // Audio-processor parameter protocol (framed "SNDC" commands).
    static const unsigned char ProtocolHdr[5];
// Expands the command list into one declaration per entry. The parameter source file expands the
// same list into the definitions, so both stay in step.
#define HID_PARAM_DECLARE(name, group, code, kind) int name(HID_PARAM_ARGS_##kind);
    HID_PARAM_COMMANDS(HID_PARAM_DECLARE)
#undef HID_PARAM_DECLARE
    int hidReadDSVersion();
    bool hidGetAdcParam();
    bool hidGetDacParam();
    bool hidGetI2sParam();
    // Must come before hidGetSpkEqParam, because it sets the count and allocates the array that
    // call fills. The microphone pair works the same way.
    bool hidGetSpkEqNums();
    bool hidGetSpkEqParam();
    bool hidGetMicEqNums();
    bool hidGetMicEqParam();
    bool hidGetAlgParam();
    int hidSendCmd(const unsigned char *cmd, uint16_t len);
    int WriteDataEx(const unsigned char *data, uint16_t n);
    int buildCmdPacket(const unsigned char *cmd, uint16_t len);
    // Two's complement of the byte sum; input under 8 bytes yields 0.
    static uint8_t calcCheckSum(const unsigned char *data, uint16_t n);
    static void dumpData(const unsigned char *data, int len);
    void clearPacket();
    int hidInit();
    void hidEnumerateDevie();
    void SetHidState(HidState_t state);
    void hidMonitorDevie() {}
    void ReadManufacturerStr();
    void ReadProductStr();
    void ReadSNStr();
    void ReadIndexedStr();
    void SetNonBlocking();
    int SendFeatureReport();
    int ReadFeatureReport();
    [[noreturn]] void run();
    static void dump_adcCfg();
    static void dump_dacCfg();
    static void dump_i2sCfg();
    static void dump_algCfg();
    static void dump_EqPara(const eq_chx_t *eq);
    static const char *stateName(HidState_t state);

    HidState_t hidGetStatus() const { return m_status; }
    // Tells run whether to advance the state machine or sleep.
    bool stepFlag() const { return m_step; }
    uint16_t vendorId() const { return m_vid; }
    uint16_t productId() const { return m_pid; }

    const char *cmdRest = "cm_rest?isok";
    const char *cmdRomt = "cm_romt?isok";
    // Operands are written at fixed offsets behind the names, at 7 for the seven-character ones,
    // so changing a name's length breaks the layout.
    const char *cmdVcrc = "cm_vcrc";
    const char *cmdVsrc = "cm_vsrc";
    const char *cmdRead = "cm_read";
    const char *cmdBoot = "cm_boot";
    const char *cmdCode = "cm_code";
    const char *cmdCnst = "cm_cnst";
    const char *cmdCnfg = "cm_cnfg";
    const char *cmdData = "cm";
    const char *cmdUpgd = "cm_upgd?isok";
    const char *cmdFnsh = "cm_fnsh?isok";
    const char *cmdDasd = "cm_dasd?isok";
    const char *cmdUpgdOk = "cm_upgd!ok";

signals:
    void sigDisplay_HID_send(int);
    void StatusChage(QString);
    void signal_afterHidRead();

public slots:
    void hidUpdateStatus();

private:
    int sendParam(uint8_t group, uint8_t channel, uint8_t code, const void *payload, uint8_t len);
    // Sends a read command and joins its answer frame; the D data bytes, or an empty array.
    bool readFrame(uint8_t group, uint8_t channel, uint8_t code, QByteArray &data);
    // Always leaves a filled record: the device's data, or the fallback if no complete frame
    // arrives.
    bool readRecord(uint8_t code, void *record, int size, const void *fallback, const char *label);
    bool readEqCount(uint8_t code, int &count, eq_chx_t *&records, const char *label);
    bool readEqRecords(uint8_t code, int count, eq_chx_t *records);
    int buildReport(const unsigned char *data, uint16_t n, uint8_t kind);
    // Sends a 60-byte command and, when echo is given, reads its answer into
    // readbuf_readID / res_read_data_len after waitMs.
    void sendCommand(const unsigned char cmd[60], uint16_t waitMs, const char *echo);
    int readAnswer(unsigned char *dst, uint16_t &len, const char *echo);
    int readContinuous(unsigned char *dst, uint16_t &len, int first, int count);

    uint16_t m_vid = 0;
    uint16_t m_pid = 0;
    bool m_hidReady = false;
    // Shared by both protocols' builders; each build replaces the previous content.
    unsigned char m_report[256] = {};
    // Null means closed, and the methods that talk to the device test it before use.
    hid_device *m_handle = nullptr;
    wchar_t m_text[255] = {};
    HidState_t m_status = stateClosed;
    bool m_step = false;
    // Has no initialiser here; the constructor copies kDefaultHandshake into it.
    unsigned char m_handshake[kHandshakeLength];
};

// True when payload bytes 1 .. strlen(name) equal the command name.
bool hidAnswerEchoes(const unsigned char *payload, int payloadLen, const char *name);
