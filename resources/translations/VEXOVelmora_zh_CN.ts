<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>DriverSupervisor</name>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="202"/>
        <source>Virtual audio devices are off</source>
        <translation>虚拟音频设备已关闭</translation>
    </message>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="203"/>
        <source>The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. Quit VEXO Velmora and start it again to turn them back on.</source>
        <translation>虚拟驱动多次启动失败，FENRO Output 和 FENRO Stream Mix 已不可用。请退出 VEXO Velmora 并重新启动以恢复它们。</translation>
    </message>
</context>
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</translation>
    </message>
</context>
<context>
    <name>ScreenRecorder</name>
    <message>
        <location filename="../../platform/screenrecord/ScreenRecorder.cpp" line="354"/>
        <source>Screen recording saved</source>
        <translation>屏幕录制已保存</translation>
    </message>
</context>
</TS>
