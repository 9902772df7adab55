<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="zh_CN">
<context>
    <name>AudioController</name>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="373"/>
        <source>直播</source>
        <translation>MIX STREAM</translation>
    </message>
    <message>
        <location filename="../../ui/app/AudioController.qml" line="374"/>
        <source>监听</source>
        <translation>MIX MONITOR</translation>
    </message>
</context>
<context>
    <name>AutoGainWindow</name>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="30"/>
        <source>自动增益</source>
        <translation>Guadagno automatico</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="160"/>
        <source>使用正常的音量讲话
倒计时 </source>
        <translation>Parla al tuo volume normale
Conto alla rovescia </translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="183"/>
        <source>设置成功
增益为 %1</source>
        <translation>Impostazione riuscita
Guadagno impostato su %1.</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="202"/>
        <source>取消</source>
        <translation>Annulla</translation>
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
        <translation>Apri nel browser</translation>
    </message>
</context>
<context>
    <name>CustomerWindow</name>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="19"/>
        <source>客服</source>
        <translation>Contatta l&apos;assistenza</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="101"/>
        <source>联系我们</source>
        <translation>Contattaci</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="102"/>
        <source>周一到周日：9:00-12:00，13:00-18:00 (GMT+8)</source>
        <translation>Dal lunedì alla domenica: 9:00-12:00, 13:00-18:00 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="104"/>
        <source>电话</source>
        <translation>Telefono</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="106"/>
        <source>企业微信（请扫码添加客服）</source>
        <translation>WeCom (scansiona il codice per aggiungere l&apos;assistenza)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="114"/>
        <source>邮箱</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="127"/>
        <source>Support</source>
        <translation>Assistenza</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="128"/>
        <source>Mon to Sun.9:00-12:00,13:00-18:30 (GMT+8)</source>
        <translation>Dal lunedì alla domenica: 9:00-12:00, 13:00-18:30 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="137"/>
        <source>Online Support</source>
        <translation>Assistenza online</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="146"/>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="148"/>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
</context>
<context>
    <name>DeviceSettings</name>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>话筒</source>
        <translation>Microfono</translation>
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
        <translation>Generale</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>灯光</source>
        <translation>Illuminazione</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="113"/>
        <source>新版本</source>
        <translation>Nuova versione</translation>
    </message>
</context>
<context>
    <name>DriverSupervisor</name>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="202"/>
        <source>Virtual audio devices are off</source>
        <translation>I dispositivi audio virtuali sono disattivati</translation>
    </message>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="203"/>
        <source>The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. Quit VEXO Velmora and start it again to turn them back on.</source>
        <translation>Il driver virtuale non è riuscito ad avviarsi più volte, quindi FENRO Output e FENRO Stream Mix non sono più disponibili. Chiudi VEXO Velmora e riavvialo per riattivarli.</translation>
    </message>
</context>
<context>
    <name>EqualizerWindow</name>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="12"/>
        <location filename="../../ui/app/EqualizerWindow.qml" line="248"/>
        <source>均衡器</source>
        <translation>Equalizzatore</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="78"/>
        <source>原声</source>
        <translation>Naturale</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="79"/>
        <source>人声增强</source>
        <translation>Voce potenziata</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="80"/>
        <source>低切75Hz</source>
        <translation>Taglio bassi 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="81"/>
        <source>低切150Hz</source>
        <translation>Taglio bassi 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="82"/>
        <source>自定义</source>
        <translation>Personalizzato</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="83"/>
        <source>平坦</source>
        <translation>Piatto</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="84"/>
        <source>中频增强</source>
        <translation>Esaltazione medi</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="85"/>
        <source>低中频增强</source>
        <translation>Esaltazione medio-bassi</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="249"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Regola il timbro alle diverse frequenze per rendere la tua voce più chiara e personale.</translation>
    </message>
</context>
<context>
    <name>GeneralTab</name>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="376"/>
        <location filename="../../ui/app/GeneralTab.qml" line="426"/>
        <source>热键</source>
        <translation>Scorciatoia</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="394"/>
        <source>旋钮按键</source>
        <translation>Doppio tocco sulla manopola</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="396"/>
        <source>当VEXO Velmora 在后台运行时，双击旋钮可执行自定义功能。</source>
        <translation>Quando VEXO Velmora è in esecuzione in background, tocca due volte la manopola per eseguire una funzione personalizzata.</translation>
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
        <translation>Inserisci un URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="431"/>
        <source>请输入键位</source>
        <translation>Premi i tasti</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="439"/>
        <source>系统截图</source>
        <translation>Acquisisci screenshot</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="444"/>
        <source>系统录屏</source>
        <translation>Avvia registrazione schermo</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="459"/>
        <source>通用</source>
        <translation>Generale</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="501"/>
        <source>当前已是最新版本</source>
        <translation>è aggiornato</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="502"/>
        <source>有固件可升级</source>
        <translation>Aggiornamento firmware disponibile</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="503"/>
        <source>固件更新检查失败，请检查网络后重试</source>
        <translation>Impossibile verificare la disponibilità di aggiornamenti del firmware. Controlla la connessione a Internet e riprova.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>立即更新</source>
        <translation>Aggiorna ora</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>检查更新</source>
        <translation>Verifica aggiornamenti</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="532"/>
        <source>重试</source>
        <translation>Riprova</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="553"/>
        <source>采样率</source>
        <translation>Frequenza di campionamento</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="588"/>
        <source>指示灯</source>
        <translation>Indicatore</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="623"/>
        <source>恢复出厂</source>
        <translation>Ripristino di fabbrica</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>正在检测更新</source>
        <translation>Ricerca aggiornamenti in corso</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>设备不支持 %1 kHz，当前为 %2 kHz</source>
        <translation>Il dispositivo non supporta %1 kHz; resta a %2 kHz.</translation>
    </message>
</context>
<context>
    <name>InstanceNotAnswering</name>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="30"/>
        <source>另一个 VEXO Velmora 实例正在运行但没有响应。请结束它后再启动。</source>
        <translation>Un’altra istanza di VEXO Velmora è in esecuzione ma non risponde. Chiudila e riavvia l’applicazione.</translation>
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
        <translation>Tinta unita</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>幻彩</source>
        <translation>Sfumatura</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="82"/>
        <source>颜色</source>
        <translation>Colore</translation>
    </message>
</context>
<context>
    <name>LightingSub2</name>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>单色</source>
        <translation>Tinta unita</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>循环</source>
        <translation>Ciclo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="58"/>
        <source>颜色</source>
        <translation>Colore</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="113"/>
        <source>循环顺序</source>
        <translation>Ordine del ciclo</translation>
    </message>
</context>
<context>
    <name>LightingSub3</name>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="56"/>
        <source>颜色</source>
        <translation>Colore</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="79"/>
        <source>方向</source>
        <translation>Direzione</translation>
    </message>
</context>
<context>
    <name>LightingTab</name>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>静态</source>
        <translation>Statico</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>呼吸</source>
        <translation>Respiro</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>波浪</source>
        <translation>Onda</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>关闭</source>
        <translation>Disattivato</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="221"/>
        <source>背景</source>
        <translation>Sfondo</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="224"/>
        <source>声卡接电时显示背景灯光</source>
        <translation>L&apos;illuminazione di sfondo si accende quando VEXO Rovent K7 è alimentato.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="228"/>
        <source>效果</source>
        <translation>Effetti</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="283"/>
        <source>输入</source>
        <translation>INGRESSI</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="286"/>
        <source>话筒输入时，根据音量大小动态显示</source>
        <translation>L&apos;illuminazione reagisce dinamicamente al livello di ingresso del microfono.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="291"/>
        <source>颜色</source>
        <translation>Colore</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="309"/>
        <source>方向</source>
        <translation>Direzione</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="322"/>
        <source>指示灯</source>
        <translation>Indicatore</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="329"/>
        <source>麦克风增益</source>
        <translation>Guadagno microfono</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="342"/>
        <source>监听音量</source>
        <translation>Volume monitor</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="351"/>
        <source>麦克风/电脑音量监听比</source>
        <translation>Mix microfono/PC</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="360"/>
        <source>静音</source>
        <translation>Muto</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="373"/>
        <source>其他</source>
        <translation>Altro</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="380"/>
        <source>亮度</source>
        <translation>Luminosità</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="402"/>
        <source>关闭灯光</source>
        <translation>Spegni le luci</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="420"/>
        <source>关闭显示屏时自动关灯</source>
        <translation>Spegni automaticamente le luci quando lo schermo è spento</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="443"/>
        <source>关闭RGB灯</source>
        <translation>Spegni le luci RGB</translation>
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
        <translation>Centro assistenza</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="189"/>
        <source>客服</source>
        <translation>Contatta l&apos;assistenza</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="200"/>
        <source>设置</source>
        <translation>Impostazioni</translation>
    </message>
</context>
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="212"/>
        <source>输出</source>
        <translation>USCITE</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="249"/>
        <source>输入</source>
        <translation>INGRESSI</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>Il microfono non può essere passato alla scheda audio virtuale: non si sente nello streaming né nell&apos;ascolto</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="8"/>
        <source>有新版本可升级,是否重启并升级软件?</source>
        <translation>È disponibile una nuova versione. Vuoi riavviare e aggiornare il software ora?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="9"/>
        <source>立即升级</source>
        <translation>Aggiorna ora</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="10"/>
        <source>取消</source>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>MessageDialogMgr</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="67"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="338"/>
        <source>立即升级</source>
        <translation>Aggiorna ora</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="68"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="339"/>
        <source>取消</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="181"/>
        <source>有新版本可升级，是否重启并升级软件？</source>
        <translation>È disponibile una nuova versione. Vuoi riavviare e aggiornare il software ora?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="276"/>
        <source>VEXO Rovent K7 有新固件可升级，是否升级设备？</source>
        <translation>È disponibile un nuovo firmware per VEXO Rovent K7. Vuoi aggiornare il dispositivo ora?</translation>
    </message>
</context>
<context>
    <name>MicrophoneTab</name>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="118"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="436"/>
        <source>原声</source>
        <translation>Naturale</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="119"/>
        <source>人声增强</source>
        <translation>Voce potenziata</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="120"/>
        <source>低切75Hz</source>
        <translation>Taglio bassi 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="121"/>
        <source>低切150Hz</source>
        <translation>Taglio bassi 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="122"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="440"/>
        <source>自定义</source>
        <translation>Personalizzato</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="123"/>
        <source>平坦</source>
        <translation>Piatto</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="124"/>
        <source>中频增强</source>
        <translation>Esaltazione medi</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="125"/>
        <source>低中频增强</source>
        <translation>Esaltazione medio-bassi</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="133"/>
        <source>关闭</source>
        <translation>Disattivato</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>XLR输入</source>
        <translation>Ingresso XLR</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>话筒</source>
        <translation>Microfono</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="287"/>
        <source>增益</source>
        <translation>Guadagno</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>提高增益，避免声音过小。</source>
        <translation>Aumenta il guadagno per evitare un volume troppo basso.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>降低增益，避免声音失真。</source>
        <translation>Riduci il guadagno per evitare la distorsione.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="326"/>
        <source>自动增益</source>
        <translation>Guadagno automatico</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="327"/>
        <source>开启后，话筒音量将自动调节至最佳增益。</source>
        <translation>Se attivato, il volume del microfono verrà regolato automaticamente sul guadagno ottimale.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="353"/>
        <source>开始检测</source>
        <translation>Avvia</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="365"/>
        <source>静音</source>
        <translation>Muto</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="385"/>
        <source>48V幻象电源</source>
        <translation>Alimentazione phantom 48V</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="404"/>
        <source>音频增强</source>
        <translation>Miglioramenti audio</translation>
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
        <translation>Live</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="499"/>
        <source>AI降噪</source>
        <translation>Riduzione del rumore con IA</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="500"/>
        <source>弱降噪可以在消除环境噪音的同时，保持高音质收音效果。强降噪可以更好的消除环境噪音，音质损失较弱降噪略大</source>
        <translation>La riduzione leggera elimina il rumore ambientale mantenendo un&apos;elevata qualità di acquisizione audio. La riduzione forte elimina il rumore ambientale in modo più efficace, ma con una perdita di qualità audio leggermente maggiore.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>弱降噪</source>
        <translation>Leggera</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>强降噪</source>
        <translation>Forte</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="564"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="682"/>
        <source>防爆音</source>
        <translation>Anti-clipping</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="565"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="683"/>
        <source>用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音</source>
        <translation>Limita il volume massimo del segnale audio. Se attivato, regola dinamicamente il volume del microfono per evitare picchi improvvisi.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="625"/>
        <source>压缩器</source>
        <translation>Compressore</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="626"/>
        <source>压缩器用于控制音频信号的动态范围，开启后，可避免音量过高导致失真或听感刺耳。</source>
        <translation>Il compressore controlla la gamma dinamica del segnale audio. Se attivato, evita distorsioni o un suono aspro dovuti a un volume eccessivo.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="705"/>
        <source>均衡器</source>
        <translation>Equalizzatore</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="706"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Regola il timbro alle diverse frequenze per rendere la tua voce più chiara e personale.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="749"/>
        <source>高</source>
        <translation>Alto</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="750"/>
        <source>中</source>
        <translation>Medio</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="751"/>
        <source>低</source>
        <translation>Basso</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>原声</source>
        <comment>enhancement preset</comment>
        <translation>Naturale</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>自定义</source>
        <comment>enhancement preset</comment>
        <translation>Manuale</translation>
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
        <translation>Mix microfono/PC</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="116"/>
        <source>监听音量</source>
        <translation>Volume monitor</translation>
    </message>
</context>
<context>
    <name>ResetWindow</name>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="14"/>
        <source>恢复出厂</source>
        <translation>Ripristino di fabbrica</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="77"/>
        <source>恢复出厂设置后，所有设置将恢复至默认状态，确定要恢复出厂设置吗？</source>
        <translation>Il ripristino delle impostazioni di fabbrica riporterà tutte le impostazioni ai valori predefiniti. Vuoi davvero continuare?</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="91"/>
        <source>设置中</source>
        <translation>Ripristino in corso</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="110"/>
        <source>成功</source>
        <translation>Operazione riuscita</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="129"/>
        <source>取消</source>
        <translation>Annulla</translation>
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
        <translation>Registrazione dello schermo salvata</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="24"/>
        <source>设置</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="79"/>
        <source>关于 VEXO Velmora</source>
        <translation>Informazioni su VEXO Velmora</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="131"/>
        <source>正在检测更新</source>
        <translation>Ricerca aggiornamenti in corso</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="133"/>
        <source>新版本下载失败，请检查网络环境或稍后重试</source>
        <translation>Download della nuova versione non riuscito. Controlla la connessione a Internet o riprova più tardi.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="135"/>
        <source>新版本 %1 下载完成，重新启动以进行升级</source>
        <translation>Download della versione %1 completato. Riavvia per completare l&apos;aggiornamento.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="138"/>
        <source>正在下载新版本 %1</source>
        <translation>Download della nuova versione %1 in corso…</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="140"/>
        <source>当前已是最新版本</source>
        <translation>è aggiornato</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="164"/>
        <source>重试</source>
        <translation>Riprova</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="166"/>
        <source>立即更新</source>
        <translation>Aggiorna ora</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="168"/>
        <source>检查更新</source>
        <translation>Verifica aggiornamenti</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="200"/>
        <source>自动安装最新版本</source>
        <translation>Installa automaticamente gli aggiornamenti</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="207"/>
        <source>如关闭自动安装，你仍会收到新版本提示，但需手动点击“立即升级”后才可升级</source>
        <translation>Se disattivi l&apos;installazione automatica, riceverai comunque le notifiche delle nuove versioni, ma dovrai fare clic su «Aggiorna ora» per eseguire l&apos;aggiornamento.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="221"/>
        <source>语言</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="254"/>
        <source>分析</source>
        <translation>Analisi</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="294"/>
        <source>与VEXO分享使用数据</source>
        <translation>Condividi i dati di utilizzo con VEXO</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="302"/>
        <source>隐私政策</source>
        <translation>Informativa sulla privacy</translation>
    </message>
</context>
<context>
    <name>UpgradeWindow</name>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="18"/>
        <source>软件升级</source>
        <translation>Aggiornamento software</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="56"/>
        <source>在升级过程中发生错误，建议您重新启动应用，或从官网下载最新版手动安装。</source>
        <translation>Si è verificato un errore durante l&apos;aggiornamento. Riavvia l&apos;app oppure scarica l&apos;ultima versione dal sito ufficiale e installala manualmente.</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="70"/>
        <source>前往官网下载</source>
        <translation>Scarica dal sito ufficiale</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="80"/>
        <source>立即重启</source>
        <translation>Riavvia ora</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="99"/>
        <source>软件下载中...</source>
        <translation>Download del software in corso...</translation>
    </message>
</context>
<context>
    <name>WelcomeLayout</name>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="30"/>
        <source>升级成功</source>
        <translation>Aggiornamento riuscito</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="31"/>
        <source>升级失败</source>
        <translation>Aggiornamento non riuscito</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="32"/>
        <source>失败</source>
        <translation>Non riuscito</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="33"/>
        <source>升级中</source>
        <translation>Aggiornamento in corso</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="308"/>
        <source>连接你的 VEXO 设备</source>
        <translation>Collega il tuo dispositivo VEXO</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="347"/>
        <source>已连接</source>
        <translation>Connesso</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="368"/>
        <source>VEXO Velmora 可将你的兼容设备变身为强大中枢
支持低延迟混音，体验高清音质，享受每一次声音表达</source>
        <translation>VEXO Velmora trasforma i tuoi dispositivi compatibili in un potente hub.
Missaggio a bassa latenza e audio ad alta definizione per dare voce a ogni tua espressione.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="378"/>
        <source>开启高清音质之旅</source>
        <translation>Inizia</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="441"/>
        <source>请不要断开设备连接或关闭应用。
升级期间监听比灯亮属于正常自检，不会修改设置。</source>
        <translation>Non scollegare il dispositivo e non chiudere l&apos;applicazione.
Durante l&apos;aggiornamento l&apos;indicatore del mix si accende per un normale autotest: le impostazioni non verranno modificate.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="442"/>
        <source>请不要断开设备连接或关闭应用</source>
        <translation>Non scollegare il dispositivo e non chiudere l&apos;applicazione</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="460"/>
        <source>取消</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="470"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="480"/>
        <source>重试</source>
        <translation>Riprova</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：无法连接网络</source>
        <translation>Download del firmware non riuscito: nessuna connessione a Internet.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：服务器出错</source>
        <translation>Download del firmware non riuscito: errore del server.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：文件已损坏</source>
        <translation>Download del firmware non riuscito: il file è danneggiato.</translation>
    </message>
</context>
</TS>
