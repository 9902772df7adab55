/*
 * Lays out the processor's settings as byte-packed records and lists its commands in one X-macro
 * table. The size checks tie the layouts to fixed byte counts, so adding a field stops the build.
 * Code that includes this can pass its own X to HID_PARAM_COMMANDS to generate something for each
 * command, and paste the kind onto HID_PARAM_ARGS_ to get the matching parameter list. The
 * configuration objects are only declared here and need a definition in one source file.
 */
#pragma once
// Records and command table of the audio processor's parameter protocol.

#include <cstdint>

#pragma pack(push, 1)
// Four single bytes, four floats and a 32-bit word: 4 + 16 + 4 = 24. Packing lowers the alignment
// to 1, so copy a float out instead of keeping a pointer to it.
struct EQ_Param_t {
    uint8_t bandEn;
    uint8_t eqType;
    uint8_t rev[2];
    float qbw;
    float fc;
    float gain;
    float preGain;
    uint32_t rev2;
};
static_assert(sizeof(EQ_Param_t) == 24, "24-byte band parameters");

struct EQ_Table_t {
    uint8_t bytes[13];
};
static_assert(sizeof(EQ_Table_t) == 13, "13-byte band table");

struct adc_agc_t {
    uint8_t agcEn, stereo, ngEn, snrOptEn, target, holdTime, atkTime, dcyTime, ngThr, minGain, maxGain, rev;
};
// Three arrays with different index ranges: gCfg has 2 entries of 8 bytes, chxCfg 6 of 4 and
// pairCfg 3 of 16, which makes 16 + 24 + 48 = 88. An index valid for chxCfg can run past the other
// two.
struct adcCfg_t {
    struct {
        bool aias;
        uint8_t wordLen, mixadc1, mixadc2;
        uint32_t sr;
    } gCfg[2];
    struct {
        bool en;
        int8_t gim, gid;
        uint8_t aiadc;
    } chxCfg[6];
    struct {
        uint8_t mute, hpf, mixrec, wnf;
        adc_agc_t agcCfg;
    } pairCfg[3];
};
static_assert(sizeof(adcCfg_t) == 88, "ADC record");

// 8 bytes in front and two channels of 12: 8 + 24 = 32.
struct dacCfg_t {
    bool aias, mix, drcEn;
    uint8_t wordLen;
    uint32_t sr;
    struct {
        // Unsigned here, although setters such as hidSetDacGod and hidSetDacDrcThres take signed
        // values: a negative one held in such a byte reads 256 higher, -1 as 255, until it is cast
        // to int8_t.
        uint8_t en, mute, god, gom, gomix, gimix, mixdac, aidac, drcThr, drcComp, rev[2];
    } chxCfg[2];
};
static_assert(sizeof(dacCfg_t) == 32, "DAC record");

// Three ports of eight single bytes and a 32-bit sr: 3 * 12 = 36.
struct i2sCfg_t {
    struct {
        uint8_t en, txEn, rxEn, isMaster, mute, format, dataW, frameLen;
        uint32_t sr;
    } port[3];
};
static_assert(sizeof(i2sCfg_t) == 36, "I2S record");

// The single bytes and vol take 20, then agc 32, drc 24, aec 8 and dereverb 12 bring it to 96; the
// last four members add 16 for 112. The order is part of the layout: swapping two fields of one
// size would pass the size check and still misplace both.
struct algCfg_t {
    uint8_t volCtrlEn, agcEn, drcEn, aecEn, derevrbEn, ncEn, bfEn, doaEn, spkEqEn, micEqEn, referenEn, DenoiseEn;
    uint8_t vol[8];
    struct {
        uint32_t sr;
        float target, minGain, maxGain, holdTime, atkTime, rlsTime, thr;
    } agc;
    struct {
        uint32_t sr;
        float ratio, atkTime, rlsTime, kneeWid, thr;
    } drc;
    struct {
        float depth, converg;
    } aec;
    struct {
        float rat, rev, str;
    } dereverb;
    float ncDepth;
    float dnDepth;
    int32_t dnVolum;
    uint8_t rev[4];
};
static_assert(sizeof(algCfg_t) == 112, "algorithm record");

// 16 bytes in the same order as the start of EQ_Param_t, but without preGain and rev2, so the two
// cannot be copied over each other whole.
struct eq_band_t {
    bool bandEn;
    uint8_t eqType;
    uint8_t rev[2];
    float qbw, fc, gain;
};
// 4 bytes and twice ten bands of 16: 4 + 160 + 160 = 324. Both arrays are always present, whatever
// eqNum and stereo hold.
struct eq_chx_t {
    uint8_t eqNum, stereo, bypass, gain;
    eq_band_t left[10];
    eq_band_t right[10];
};
static_assert(sizeof(eq_chx_t) == 324, "equalizer record");
#pragma pack(pop)

extern adcCfg_t adcCfg;
extern dacCfg_t dacCfg;
extern i2sCfg_t i2sCfg;
extern algCfg_t algCfg;
extern bool adcCfgReady, dacCfgReady, i2sCfgReady, algCfgReady;
extern int spkEqNum, micEqNum;
// Pointers, unlike the four records above: sizeof gives the size of a pointer, not 324, and the
// number of records has to come from elsewhere.
extern eq_chx_t *spkEq;
extern eq_chx_t *micEq;

// Parameter setters: X(name, group, code, kind). Kinds: N no payload, U8/S8/U32/F32/I32
// one value, C* channel (or band) then a value of that type, CB a band with no payload,
// CP a band with EQ_Param_t, CT a band with EQ_Table_t.
#define HID_PARAM_COMMANDS(X) \
    X(hidStartLink, 0x00, 0x81, N) X(hidReadDevVersion, 0x00, 0x83, N) X(hidLinkComplete, 0x00, 0x84, N) \
    X(hidReadDevID, 0x00, 0x85, N) X(hidKeepLinkDevice, 0x00, 0x86, N) \
    X(hidStartGetParam, 0x10, 0x80, N) X(hidEndGetParam, 0x10, 0x89, N) \
    X(hidTestProtocol, 0x20, 0x81, N) X(hidActiveDfu, 0x20, 0x82, N) X(hidShowEqParameter, 0x20, 0x83, N) \
    X(hidSwitchAdc, 0x30, 0x80, CU8) X(hidMuteAdc, 0x30, 0x81, CU8) X(hidSwitchAdcHpf, 0x30, 0x82, CU8) \
    X(hidSwitchAdcMixRec, 0x30, 0x83, CU8) X(hidSwitchAdcAias, 0x30, 0x84, CU8) X(hidSetAdcGim, 0x30, 0x85, CU8) \
    X(hidSetAdcGid, 0x30, 0x86, CS8) X(hidSetAdcSampleRate, 0x30, 0x87, CU32) X(hidSetAdcWordLength, 0x30, 0x88, CU8) \
    X(hidSetAdcAiadc, 0x30, 0x89, CU8) X(hidSetAdcMixadc, 0x30, 0x8A, CU8) X(hidSetAdcWnf, 0x30, 0x8B, CU8) \
    X(hidSwitchAdcAgc, 0x30, 0x8C, CU8) X(hidSwitchAdcAgcStereo, 0x30, 0x8D, CU8) X(hidSwitchAdcAgcNG, 0x30, 0x8E, CU8) \
    X(hidSwitchAdcAgcSnrOpt, 0x30, 0x8F, CU8) X(hidSetAdcAgcTarget, 0x30, 0x90, CU8) \
    X(hidSetAdcAgcHoldTime, 0x30, 0x91, CU8) X(hidSetAdcAgcAtkTime, 0x30, 0x92, CU8) \
    X(hidSetAdcDcyAtkTime, 0x30, 0x93, CU8) X(hidSetAdcNGThres, 0x30, 0x94, CU8) X(hidSetAdcMinGain, 0x30, 0x95, CU8) \
    X(hidSetAdcMaxGain, 0x30, 0x96, CU8) X(hidSaveAdcParam, 0x30, 0x97, CB) \
    X(hidSwitchDac, 0x31, 0x80, CU8) X(hidMuteDac, 0x31, 0x81, CU8) X(hidSwitchDacMix, 0x31, 0x82, CU8) \
    X(hidSwitchDacAias, 0x31, 0x83, CU8) X(hidSetDacSampleRate, 0x31, 0x84, CU32) X(hidSetDacWordLength, 0x31, 0x85, CU8) \
    X(hidSetDacGod, 0x31, 0x86, CS8) X(hidSetDacGom, 0x31, 0x87, CS8) X(hidSetDacGomix, 0x31, 0x88, CS8) \
    X(hidSetDacGimix, 0x31, 0x89, CS8) X(hidSetDacMix, 0x31, 0x8A, CU8) X(hidSetDacAidac, 0x31, 0x8B, CU8) \
    X(hidSwitchDacDrc, 0x31, 0x8C, CU8) X(hidSetDacDrcThres, 0x31, 0x8D, CS8) X(hidSetDacDrcComp, 0x31, 0x8E, CS8) \
    X(hidSaveDacParam, 0x31, 0x8F, CB) \
    X(hidSwitchI2S, 0x32, 0x80, CU8) X(hidSwitchI2STx, 0x32, 0x81, CU8) X(hidSwitchI2SRx, 0x32, 0x82, CU8) \
    X(hidSetI2SMasterSlave, 0x32, 0x83, CU8) X(hidSetI2SFormat, 0x32, 0x84, CU8) \
    X(hidSetI2SSampleRate, 0x32, 0x85, CU32) X(hidSetI2SDataWidth, 0x32, 0x86, CU8) \
    X(hidSetI2SFrameLength, 0x32, 0x87, CU8) X(hidMuteI2S, 0x32, 0x88, CU8) \
    X(hidSelectSpkEqNum, 0x40, 0x80, U8) X(hidSwitchSpkEqStereo, 0x40, 0x81, U8) X(hidBypassSpkEq, 0x40, 0x82, U8) \
    X(hidSetSpkGainBeforeEq, 0x40, 0x83, S8) X(hidResetSpkEq, 0x40, 0x84, N) X(hidSaveSpkEq, 0x40, 0x85, N) \
    X(hidSwitchSpkEqMonoBand, 0x40, 0x86, CU8) X(hidSwitchSpkEqSLeftBand, 0x40, 0x86, CU8) \
    X(hidSetSpkEqMonoBandParam, 0x40, 0x87, CP) X(hidSetSpkEqSLeftBandParam, 0x40, 0x87, CP) \
    X(hidSetSpkEqMonoBandTable, 0x40, 0x88, CT) X(hidSetSpkEqSLeftBandTable, 0x40, 0x88, CT) \
    X(hidGetSpkEqMonoBandParam, 0x40, 0x89, CB) X(hidGetSpkEqSLeftBandParam, 0x40, 0x89, CB) \
    X(hidSwitchSpkEqSRightBand, 0x40, 0x8A, CU8) X(hidSetSpkEqSRightBandParam, 0x40, 0x8B, CP) \
    X(hidSetSpkEqSRightBandTable, 0x40, 0x8C, CT) X(hidGetSpkEqSRightBandParam, 0x40, 0x8D, CB) \
    X(hidSelectMicEqNum, 0x41, 0x80, U8) X(hidBypassMicEq, 0x41, 0x82, U8) X(hidSetMicGainBeforeEq, 0x41, 0x83, S8) \
    X(hidResetMicEq, 0x41, 0x84, N) X(hidSaveMicEq, 0x41, 0x85, N) X(hidSwitchMicEqBand, 0x41, 0x86, CU8) \
    X(hidSetMicEqBandParam, 0x41, 0x87, CP) X(hidSetMicEqBandTable, 0x41, 0x88, CT) \
    X(hidGetMicEqBandParam, 0x41, 0x89, CB) \
    X(hidSwitchVolCtrl, 0x50, 0x80, U8) X(hidSetVol, 0x50, 0x81, CU8) \
    X(hidSwitchAgc, 0x51, 0x80, U8) X(hidSetAgcSampleRate, 0x51, 0x81, U32) X(hidSetAgcTarget, 0x51, 0x82, F32) \
    X(hidSetAgcMinGain, 0x51, 0x83, F32) X(hidSetAgcMaxGain, 0x51, 0x84, F32) X(hidSetAgcHoldTime, 0x51, 0x85, F32) \
    X(hidSetAgcAtkTime, 0x51, 0x86, F32) X(hidSetAgcReleaseTime, 0x51, 0x87, F32) X(hidSetAgcThres, 0x51, 0x88, F32) \
    X(hidSwitchDrc, 0x52, 0x80, U8) X(hidSetDrcSampleRate, 0x52, 0x81, U32) X(hidSetDrcRatio, 0x52, 0x82, F32) \
    X(hidSetDrcAtkTime, 0x52, 0x83, F32) X(hidSetDrcReleaseTime, 0x52, 0x84, F32) \
    X(hidSetDrcKneeWidth, 0x52, 0x85, F32) X(hidSetDrcThres, 0x52, 0x86, F32) \
    X(hidSwitchAec, 0x53, 0x80, U8) X(hidSetAecDepth, 0x53, 0x81, F32) X(hidSetAecConvRate, 0x53, 0x82, F32) \
    X(hidSwitchDereverb, 0x54, 0x80, U8) X(hidSetDereverbRate, 0x54, 0x81, U8) X(hidSetDereverbStr, 0x54, 0x82, F32) \
    X(hidSwitchNC, 0x55, 0x80, U8) X(hidSetNCDepth, 0x55, 0x81, F32) \
    X(hidSwitchBeamForming, 0x56, 0x80, U8) X(hidSwitchDOA, 0x56, 0x81, U8) X(hidSwitchSpkEq, 0x56, 0x82, U8) \
    X(hidSwitchMicEq, 0x56, 0x83, U8) X(hidSwitchRef, 0x56, 0x84, U8) X(hidSaveAlgParam, 0x56, 0x85, N) \
    X(hidSwitchDeNoise, 0x57, 0x80, U8) X(hidSetDeNoiseDepth, 0x57, 0x81, F32) X(hidSetDeNoiseVolum, 0x57, 0x82, I32)

#define HID_PARAM_ARGS_N
// Parameter lists named after the kinds in the table: hidSetVol with CU8 gets uint8_t channel,
// uint8_t value. A new kind in the table needs its macro here. Group and code are not unique, as
// hidSwitchSpkEqMonoBand and hidSwitchSpkEqSLeftBand share 0x40 0x86, so a switch with one case
// per table entry would not compile.
#define HID_PARAM_ARGS_U8 uint8_t value
#define HID_PARAM_ARGS_S8 int8_t value
#define HID_PARAM_ARGS_U32 uint32_t value
#define HID_PARAM_ARGS_F32 float value
#define HID_PARAM_ARGS_I32 int32_t value
#define HID_PARAM_ARGS_CU8 uint8_t channel, uint8_t value
#define HID_PARAM_ARGS_CS8 uint8_t channel, int8_t value
#define HID_PARAM_ARGS_CU32 uint8_t channel, uint32_t value
#define HID_PARAM_ARGS_CB uint8_t channel
// Taken by const reference, so the argument has to outlive any use made of it after the call
// returns.
#define HID_PARAM_ARGS_CP uint8_t channel, const EQ_Param_t &value
#define HID_PARAM_ARGS_CT uint8_t channel, const EQ_Table_t &value
