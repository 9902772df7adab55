<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="zh_CN">
<context>
    <name>AudioController</name>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="373"/>
        <source>直播</source>
        <translation>STREAM-MIX</translation>
    </message>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="374"/>
        <source>监听</source>
        <translation>MONITOR-MIX</translation>
    </message>
</context>
<context>
    <name>AutoGainWindow</name>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="30"/>
        <source>自动增益</source>
        <translation>Automatische Verstärkung</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="160"/>
        <source>使用正常的音量讲话
倒计时 </source>
        <translation>Sprechen Sie in normaler Lautstärke
Countdown </translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="183"/>
        <source>设置成功
增益为 %1</source>
        <translation>Erfolgreich
Verstärkung auf %1 eingestellt.</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="202"/>
        <source>取消</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="213"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CustomComAppBox</name>
    <message>
        <location filename="../../ui/MediaControls/CustomComAppBox.qml" line="23"/>
        <source>系统浏览器</source>
        <translation>Browser</translation>
    </message>
</context>
<context>
    <name>CustomerWindow</name>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="19"/>
        <source>客服</source>
        <translation>Support kontaktieren</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="101"/>
        <source>联系我们</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="102"/>
        <source>周一到周日：9:00-12:00，13:00-18:00 (GMT+8)</source>
        <translation>Montag bis Sonntag: 9:00–12:00 und 13:00–18:00 Uhr (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="104"/>
        <source>电话</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="106"/>
        <source>企业微信（请扫码添加客服）</source>
        <translation>WeCom (QR-Code scannen, um den Support hinzuzufügen)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="114"/>
        <source>邮箱</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="127"/>
        <source>Support</source>
        <translation>Support</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="128"/>
        <source>Mon to Sun.9:00-12:00,13:00-18:30 (GMT+8)</source>
        <translation>Montag bis Sonntag: 9:00–12:00 und 13:00–18:30 Uhr (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="137"/>
        <source>Online Support</source>
        <translation>Online-Support</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="146"/>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="148"/>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
</context>
<context>
    <name>DeviceSettings</name>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>话筒</source>
        <translation>Mikrofon</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>监听</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>通用</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>灯光</source>
        <translation>Beleuchtung</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="113"/>
        <source>新版本</source>
        <translation>Neue Version</translation>
    </message>
</context>
<context>
    <name>DriverSupervisor</name>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="202"/>
        <source>Virtual audio devices are off</source>
        <translation>Virtuelle Audiogeräte sind aus</translation>
    </message>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="203"/>
        <source>The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. Quit VEXO Velmora and start it again to turn them back on.</source>
        <translation>Der virtuelle Treiber ist wiederholt ausgefallen, daher sind FENRO Output und FENRO Stream Mix nicht mehr verfügbar. Beenden Sie VEXO Velmora und starten Sie es erneut, um sie wieder einzuschalten.</translation>
    </message>
</context>
<context>
    <name>EqualizerWindow</name>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="12"/>
        <location filename="../../ui/app/EqualizerWindow.qml" line="248"/>
        <source>均衡器</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="78"/>
        <source>原声</source>
        <translation>Natürlich</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="79"/>
        <source>人声增强</source>
        <translation>Stimmanhebung</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="80"/>
        <source>低切75Hz</source>
        <translation>Low Cut 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="81"/>
        <source>低切150Hz</source>
        <translation>Low Cut 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="82"/>
        <source>自定义</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="83"/>
        <source>平坦</source>
        <translation>Linear</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="84"/>
        <source>中频增强</source>
        <translation>Mittenanhebung</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="85"/>
        <source>低中频增强</source>
        <translation>Tiefmittenanhebung</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="249"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Passen Sie den Klang in verschiedenen Frequenzbereichen an, damit Ihre Stimme klarer und individueller klingt.</translation>
    </message>
</context>
<context>
    <name>GeneralTab</name>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="376"/>
        <location filename="../../ui/app/GeneralTab.qml" line="426"/>
        <source>热键</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="394"/>
        <source>旋钮按键</source>
        <translation>Doppeltippen auf den Drehregler</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="396"/>
        <source>当VEXO Velmora 在后台运行时，双击旋钮可执行自定义功能。</source>
        <translation>Wenn VEXO Velmora im Hintergrund läuft, führt ein Doppeltippen auf den Drehregler eine benutzerdefinierte Funktion aus.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="406"/>
        <source>App</source>
        <translation>App</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="415"/>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="419"/>
        <source>请输入URL</source>
        <translation>URL eingeben</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="431"/>
        <source>请输入键位</source>
        <translation>Tasten drücken</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="439"/>
        <source>系统截图</source>
        <translation>Bildschirmfoto aufnehmen</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="444"/>
        <source>系统录屏</source>
        <translation>Bildschirmaufnahme starten</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="459"/>
        <source>通用</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="501"/>
        <source>当前已是最新版本</source>
        <translation>ist auf dem neuesten Stand</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="502"/>
        <source>有固件可升级</source>
        <translation>Firmware-Update verfügbar</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="503"/>
        <source>固件更新检查失败，请检查网络后重试</source>
        <translation>Die Suche nach Firmware-Updates ist fehlgeschlagen. Bitte überprüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>立即更新</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>检查更新</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="532"/>
        <source>重试</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="553"/>
        <source>采样率</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="588"/>
        <source>指示灯</source>
        <translation>Statusleuchte</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="623"/>
        <source>恢复出厂</source>
        <translation>Werkseinstellungen</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>正在检测更新</source>
        <translation>Suche nach Updates</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>设备不支持 %1 kHz，当前为 %2 kHz</source>
        <translation>Das Gerät unterstützt %1 kHz nicht; es bleibt bei %2 kHz.</translation>
    </message>
</context>
<context>
    <name>InstanceNotAnswering</name>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="30"/>
        <source>另一个 VEXO Velmora 实例正在运行但没有响应。请结束它后再启动。</source>
        <translation>Eine andere Instanz von VEXO Velmora läuft, reagiert aber nicht. Beenden Sie sie und starten Sie erneut.</translation>
    </message>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="34"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>LightingSub1</name>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>单色</source>
        <translation>Einfarbig</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>幻彩</source>
        <translation>Farbverlauf</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="82"/>
        <source>颜色</source>
        <translation>Farbe</translation>
    </message>
</context>
<context>
    <name>LightingSub2</name>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>单色</source>
        <translation>Einfarbig</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>循环</source>
        <translation>Zyklus</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="58"/>
        <source>颜色</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="113"/>
        <source>循环顺序</source>
        <translation>Reihenfolge im Zyklus</translation>
    </message>
</context>
<context>
    <name>LightingSub3</name>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="56"/>
        <source>颜色</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="79"/>
        <source>方向</source>
        <translation>Richtung</translation>
    </message>
</context>
<context>
    <name>LightingTab</name>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>静态</source>
        <translation>Statisch</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>呼吸</source>
        <translation>Atmen</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>波浪</source>
        <translation>Welle</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>关闭</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="221"/>
        <source>背景</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="224"/>
        <source>声卡接电时显示背景灯光</source>
        <translation>Die Hintergrundbeleuchtung leuchtet, sobald VEXO Rovent K7 mit Strom versorgt wird.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="228"/>
        <source>效果</source>
        <translation>Effekte</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="283"/>
        <source>输入</source>
        <translation>EINGÄNGE</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="286"/>
        <source>话筒输入时，根据音量大小动态显示</source>
        <translation>Die Beleuchtung reagiert dynamisch auf den Pegel des Mikrofoneingangs.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="291"/>
        <source>颜色</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="309"/>
        <source>方向</source>
        <translation>Richtung</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="322"/>
        <source>指示灯</source>
        <translation>Statusleuchte</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="329"/>
        <source>麦克风增益</source>
        <translation>Mikrofonverstärkung</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="342"/>
        <source>监听音量</source>
        <translation>Monitorlautstärke</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="351"/>
        <source>麦克风/电脑音量监听比</source>
        <translation>Mikrofon/PC-Mix</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="360"/>
        <source>静音</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="373"/>
        <source>其他</source>
        <translation>Sonstiges</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="380"/>
        <source>亮度</source>
        <translation>Helligkeit</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="402"/>
        <source>关闭灯光</source>
        <translation>Beleuchtung ausschalten</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="420"/>
        <source>关闭显示屏时自动关灯</source>
        <translation>Beleuchtung automatisch ausschalten, wenn der Bildschirm aus ist</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="443"/>
        <source>关闭RGB灯</source>
        <translation>RGB-Beleuchtung ausschalten</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <location filename="../../ui/app/Main.qml" line="14"/>
        <source>VEXO Velmora</source>
        <translation>VEXO Velmora</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="178"/>
        <source>帮助</source>
        <translation>Hilfe-Center</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="189"/>
        <source>客服</source>
        <translation>Support kontaktieren</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="200"/>
        <source>设置</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="212"/>
        <source>输出</source>
        <translation>AUSGÄNGE</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="249"/>
        <source>输入</source>
        <translation>EINGÄNGE</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>Das Mikrofon kann nicht an die virtuelle Soundkarte übergeben werden: Im Stream und im Monitor ist es nicht zu hören</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="8"/>
        <source>有新版本可升级,是否重启并升级软件?</source>
        <translation>Eine neue Version ist verfügbar. Jetzt neu starten und die Software aktualisieren?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="9"/>
        <source>立即升级</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="10"/>
        <source>取消</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>MessageDialogMgr</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="67"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="338"/>
        <source>立即升级</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="68"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="339"/>
        <source>取消</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="181"/>
        <source>有新版本可升级，是否重启并升级软件？</source>
        <translation>Eine neue Version ist verfügbar. Jetzt neu starten und die Software aktualisieren?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="276"/>
        <source>VEXO Rovent K7 有新固件可升级，是否升级设备？</source>
        <translation>Für VEXO Rovent K7 ist eine neue Firmware verfügbar. Gerät jetzt aktualisieren?</translation>
    </message>
</context>
<context>
    <name>MicrophoneTab</name>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="118"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="436"/>
        <source>原声</source>
        <translation>Natürlich</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="119"/>
        <source>人声增强</source>
        <translation>Stimmanhebung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="120"/>
        <source>低切75Hz</source>
        <translation>Low Cut 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="121"/>
        <source>低切150Hz</source>
        <translation>Low Cut 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="122"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="440"/>
        <source>自定义</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="123"/>
        <source>平坦</source>
        <translation>Linear</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="124"/>
        <source>中频增强</source>
        <translation>Mittenanhebung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="125"/>
        <source>低中频增强</source>
        <translation>Tiefmittenanhebung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="133"/>
        <source>关闭</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>XLR输入</source>
        <translation>XLR-Eingang</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>话筒</source>
        <translation>Mikrofon</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="287"/>
        <source>增益</source>
        <translation>Verstärkung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>提高增益，避免声音过小。</source>
        <translation>Erhöhen Sie die Verstärkung, damit der Ton nicht zu leise ist.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>降低增益，避免声音失真。</source>
        <translation>Verringern Sie die Verstärkung, um Verzerrungen zu vermeiden.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="326"/>
        <source>自动增益</source>
        <translation>Automatische Verstärkung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="327"/>
        <source>开启后，话筒音量将自动调节至最佳增益。</source>
        <translation>Wenn aktiviert, wird die Mikrofonlautstärke automatisch auf die optimale Verstärkung eingestellt.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="353"/>
        <source>开始检测</source>
        <translation>Starten</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="365"/>
        <source>静音</source>
        <translation>Stumm</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="385"/>
        <source>48V幻象电源</source>
        <translation>48V-Phantomspeisung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="404"/>
        <source>音频增强</source>
        <translation>Audio-Optimierung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="437"/>
        <source>播客</source>
        <translation>Podcast</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="438"/>
        <source>游戏</source>
        <translation>Gaming</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="439"/>
        <source>直播</source>
        <translation>Stream</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="499"/>
        <source>AI降噪</source>
        <translation>KI-Rauschunterdrückung</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="500"/>
        <source>弱降噪可以在消除环境噪音的同时，保持高音质收音效果。强降噪可以更好的消除环境噪音，音质损失较弱降噪略大</source>
        <translation>Die schwache Rauschunterdrückung entfernt Umgebungsgeräusche und erhält dabei eine hohe Aufnahmequalität. Die starke Rauschunterdrückung entfernt Umgebungsgeräusche wirksamer, beeinträchtigt die Klangqualität aber etwas mehr als die schwache.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>弱降噪</source>
        <translation>Schwach</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>强降噪</source>
        <translation>Stark</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="564"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="682"/>
        <source>防爆音</source>
        <translation>Übersteuerungsschutz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="565"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="683"/>
        <source>用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音</source>
        <translation>Begrenzt die maximale Lautstärke des Audiosignals. Wenn aktiviert, wird die Mikrofonlautstärke dynamisch geregelt, um plötzliche Übersteuerungen zu verhindern.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="625"/>
        <source>压缩器</source>
        <translation>Kompressor</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="626"/>
        <source>压缩器用于控制音频信号的动态范围，开启后，可避免音量过高导致失真或听感刺耳。</source>
        <translation>Der Kompressor steuert den Dynamikumfang des Audiosignals. Wenn aktiviert, verhindert er Verzerrungen oder einen schrillen Klang durch zu hohe Lautstärke.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="705"/>
        <source>均衡器</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="706"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Passen Sie den Klang in verschiedenen Frequenzbereichen an, damit Ihre Stimme klarer und individueller klingt.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="749"/>
        <source>高</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="750"/>
        <source>中</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="751"/>
        <source>低</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>原声</source>
        <comment>enhancement preset</comment>
        <translation>Natürlich</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>自定义</source>
        <comment>enhancement preset</comment>
        <translation>Eigene</translation>
    </message>
</context>
<context>
    <name>MonitorTab</name>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="65"/>
        <source>监听</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="83"/>
        <source>麦克风/电脑监听比</source>
        <translation>Mikrofon/PC-Mix</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="116"/>
        <source>监听音量</source>
        <translation>Monitorlautstärke</translation>
    </message>
</context>
<context>
    <name>ResetWindow</name>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="14"/>
        <source>恢复出厂</source>
        <translation>Werkseinstellungen</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="77"/>
        <source>恢复出厂设置后，所有设置将恢复至默认状态，确定要恢复出厂设置吗？</source>
        <translation>Beim Zurücksetzen auf die Werkseinstellungen werden alle Einstellungen auf ihre Standardwerte zurückgesetzt. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="91"/>
        <source>设置中</source>
        <translation>Wird zurückgesetzt</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="110"/>
        <source>成功</source>
        <translation>Erfolgreich</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="129"/>
        <source>取消</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="141"/>
        <location filename="../../ui/app/ResetWindow.qml" line="153"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ScreenRecorder</name>
    <message>
        <location filename="../../platform/screenrecord/ScreenRecorder.cpp" line="354"/>
        <source>Screen recording saved</source>
        <translation>Bildschirmaufnahme gespeichert</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="24"/>
        <source>设置</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="79"/>
        <source>关于 VEXO Velmora</source>
        <translation>Über VEXO Velmora</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="131"/>
        <source>正在检测更新</source>
        <translation>Suche nach Updates</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="133"/>
        <source>新版本下载失败，请检查网络环境或稍后重试</source>
        <translation>Die neue Version konnte nicht heruntergeladen werden. Bitte überprüfen Sie Ihre Internetverbindung oder versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="135"/>
        <source>新版本 %1 下载完成，重新启动以进行升级</source>
        <translation>Version %1 wurde heruntergeladen. Starten Sie neu, um das Update abzuschließen.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="138"/>
        <source>正在下载新版本 %1</source>
        <translation>Neue Version %1 wird heruntergeladen …</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="140"/>
        <source>当前已是最新版本</source>
        <translation>ist auf dem neuesten Stand</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="164"/>
        <source>重试</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="166"/>
        <source>立即更新</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="168"/>
        <source>检查更新</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="200"/>
        <source>自动安装最新版本</source>
        <translation>Updates automatisch installieren</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="207"/>
        <source>如关闭自动安装，你仍会收到新版本提示，但需手动点击“立即升级”后才可升级</source>
        <translation>Wenn die automatische Installation deaktiviert ist, werden Sie weiterhin über neue Versionen informiert, müssen das Update aber manuell mit „Jetzt aktualisieren“ starten.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="221"/>
        <source>语言</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="254"/>
        <source>分析</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="294"/>
        <source>与VEXO分享使用数据</source>
        <translation>Nutzungsdaten mit VEXO teilen</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="302"/>
        <source>隐私政策</source>
        <translation>Datenschutzerklärung</translation>
    </message>
</context>
<context>
    <name>UpgradeWindow</name>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="18"/>
        <source>软件升级</source>
        <translation>Software-Update</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="56"/>
        <source>在升级过程中发生错误，建议您重新启动应用，或从官网下载最新版手动安装。</source>
        <translation>Beim Update ist ein Fehler aufgetreten. Starten Sie die App neu oder laden Sie die neueste Version von der offiziellen Website herunter und installieren Sie sie manuell.</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="70"/>
        <source>前往官网下载</source>
        <translation>Von der offiziellen Website herunterladen</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="80"/>
        <source>立即重启</source>
        <translation>Jetzt neu starten</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="99"/>
        <source>软件下载中...</source>
        <translation>Software wird heruntergeladen...</translation>
    </message>
</context>
<context>
    <name>WelcomeLayout</name>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="30"/>
        <source>升级成功</source>
        <translation>Update erfolgreich</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="31"/>
        <source>升级失败</source>
        <translation>Update fehlgeschlagen</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="32"/>
        <source>失败</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="33"/>
        <source>升级中</source>
        <translation>Wird aktualisiert</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="308"/>
        <source>连接你的 VEXO 设备</source>
        <translation>Verbinden Sie Ihr VEXO-Gerät</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="347"/>
        <source>已连接</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="368"/>
        <source>VEXO Velmora 可将你的兼容设备变身为强大中枢
支持低延迟混音，体验高清音质，享受每一次声音表达</source>
        <translation>VEXO Velmora macht Ihre kompatiblen Geräte zu einer leistungsstarken Zentrale.
Mischen mit geringer Latenz und Klang in HD-Qualität – für jeden Ausdruck Ihrer Stimme.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="378"/>
        <source>开启高清音质之旅</source>
        <translation>Los geht&apos;s</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="441"/>
        <source>请不要断开设备连接或关闭应用。
升级期间监听比灯亮属于正常自检，不会修改设置。</source>
        <translation>Bitte trennen Sie das Gerät nicht und schließen Sie die Anwendung nicht.
Dass die Mix-Anzeige während des Updates leuchtet, ist ein normaler Selbsttest; Ihre Einstellungen werden dabei nicht geändert.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="442"/>
        <source>请不要断开设备连接或关闭应用</source>
        <translation>Bitte trennen Sie das Gerät nicht und schließen Sie die Anwendung nicht</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="460"/>
        <source>取消</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="470"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="480"/>
        <source>重试</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：无法连接网络</source>
        <translation>Firmware-Download fehlgeschlagen: keine Internetverbindung.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：服务器出错</source>
        <translation>Firmware-Download fehlgeschlagen: Serverfehler.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：文件已损坏</source>
        <translation>Firmware-Download fehlgeschlagen: Die Datei ist beschädigt.</translation>
    </message>
</context>
</TS>
