<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</translation>
    </message>
</context>
</TS>
