<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="zh_CN">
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
        <translation>Gain automatique</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="160"/>
        <source>使用正常的音量讲话
倒计时 </source>
        <translation>Parlez à votre volume habituel
Compte à rebours </translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="183"/>
        <source>设置成功
增益为 %1</source>
        <translation>Réglage réussi
Gain défini sur %1.</translation>
    </message>
    <message>
        <location filename="../../ui/app/AutoGainWindow.qml" line="202"/>
        <source>取消</source>
        <translation>Annuler</translation>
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
        <translation>Navigateur</translation>
    </message>
</context>
<context>
    <name>CustomerWindow</name>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="19"/>
        <source>客服</source>
        <translation>Contacter l’assistance</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="101"/>
        <source>联系我们</source>
        <translation>Nous contacter</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="102"/>
        <source>周一到周日：9:00-12:00，13:00-18:00 (GMT+8)</source>
        <translation>Du lundi au dimanche : 9h00-12h00, 13h00-18h00 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="104"/>
        <source>电话</source>
        <translation>Téléphone</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="106"/>
        <source>企业微信（请扫码添加客服）</source>
        <translation>WeCom (scannez le code QR pour ajouter l’assistance)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="114"/>
        <source>邮箱</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="127"/>
        <source>Support</source>
        <translation>Assistance</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="128"/>
        <source>Mon to Sun.9:00-12:00,13:00-18:30 (GMT+8)</source>
        <translation>Du lundi au dimanche : 9h00-12h00, 13h00-18h30 (GMT+8)</translation>
    </message>
    <message>
        <location filename="../../ui/app/CustomerWindow.qml" line="137"/>
        <source>Online Support</source>
        <translation>Assistance en ligne</translation>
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
        <translation>Micro</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>监听</source>
        <translation>Monitoring</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="22"/>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>通用</source>
        <translation>Général</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="23"/>
        <source>灯光</source>
        <translation>Éclairage</translation>
    </message>
    <message>
        <location filename="../../ui/app/DeviceSettings.qml" line="113"/>
        <source>新版本</source>
        <translation>Nouvelle version</translation>
    </message>
</context>
<context>
    <name>DriverSupervisor</name>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="202"/>
        <source>Virtual audio devices are off</source>
        <translation>Les périphériques audio virtuels sont désactivés</translation>
    </message>
    <message>
        <location filename="../../platform/driverstart/DriverSupervisor.cpp" line="203"/>
        <source>The virtual driver failed repeatedly, so FENRO Output and FENRO Stream Mix are gone. Quit VEXO Velmora and start it again to turn them back on.</source>
        <translation>Le pilote virtuel a échoué à plusieurs reprises : FENRO Output et FENRO Stream Mix ne sont plus disponibles. Quittez VEXO Velmora et relancez-le pour les réactiver.</translation>
    </message>
</context>
<context>
    <name>EqualizerWindow</name>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="12"/>
        <location filename="../../ui/app/EqualizerWindow.qml" line="248"/>
        <source>均衡器</source>
        <translation>Égaliseur</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="78"/>
        <source>原声</source>
        <translation>Naturel</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="79"/>
        <source>人声增强</source>
        <translation>Voix renforcée</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="80"/>
        <source>低切75Hz</source>
        <translation>Coupe-bas 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="81"/>
        <source>低切150Hz</source>
        <translation>Coupe-bas 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="82"/>
        <source>自定义</source>
        <translation>Personnalisé</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="83"/>
        <source>平坦</source>
        <translation>Plat</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="84"/>
        <source>中频增强</source>
        <translation>Renfort des médiums</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="85"/>
        <source>低中频增强</source>
        <translation>Renfort des bas-médiums</translation>
    </message>
    <message>
        <location filename="../../ui/app/EqualizerWindow.qml" line="249"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Réglez le timbre sur différentes fréquences pour rendre votre voix plus claire et plus personnelle.</translation>
    </message>
</context>
<context>
    <name>GeneralTab</name>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="376"/>
        <location filename="../../ui/app/GeneralTab.qml" line="426"/>
        <source>热键</source>
        <translation>Raccourci</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="394"/>
        <source>旋钮按键</source>
        <translation>Double appui sur la molette</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="396"/>
        <source>当VEXO Velmora 在后台运行时，双击旋钮可执行自定义功能。</source>
        <translation>Lorsque VEXO Velmora s’exécute en arrière-plan, appuyez deux fois sur la molette pour lancer une fonction personnalisée.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="406"/>
        <source>App</source>
        <translation>Application</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="415"/>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="419"/>
        <source>请输入URL</source>
        <translation>Saisissez une URL</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="431"/>
        <source>请输入键位</source>
        <translation>Appuyez sur les touches</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="439"/>
        <source>系统截图</source>
        <translation>Capture d’écran</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="444"/>
        <source>系统录屏</source>
        <translation>Démarrer l’enregistrement de l’écran</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="459"/>
        <source>通用</source>
        <translation>Général</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="501"/>
        <source>当前已是最新版本</source>
        <translation>est à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="502"/>
        <source>有固件可升级</source>
        <translation>Mise à jour du firmware disponible</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="503"/>
        <source>固件更新检查失败，请检查网络后重试</source>
        <translation>Impossible de rechercher les mises à jour du firmware. Vérifiez votre connexion Internet et réessayez.</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>立即更新</source>
        <translation>Mettre à jour maintenant</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="529"/>
        <source>检查更新</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="532"/>
        <source>重试</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="553"/>
        <source>采样率</source>
        <translation>Fréquence d’échantillonnage</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="588"/>
        <source>指示灯</source>
        <translation>Voyant</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml" line="623"/>
        <source>恢复出厂</source>
        <translation>Réinitialisation d’usine</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>正在检测更新</source>
        <translation>Recherche de mises à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/GeneralTab.qml"/>
        <source>设备不支持 %1 kHz，当前为 %2 kHz</source>
        <translation>L’appareil ne prend pas en charge %1 kHz ; il reste à %2 kHz.</translation>
    </message>
</context>
<context>
    <name>InstanceNotAnswering</name>
    <message>
        <location filename="../../ui/app/InstanceNotAnswering.qml" line="30"/>
        <source>另一个 VEXO Velmora 实例正在运行但没有响应。请结束它后再启动。</source>
        <translation>Une autre instance de VEXO Velmora est en cours d’exécution mais ne répond pas. Fermez-la, puis relancez l’application.</translation>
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
        <translation>Uni</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="19"/>
        <source>幻彩</source>
        <translation>Dégradé</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub1.qml" line="82"/>
        <source>颜色</source>
        <translation>Couleur</translation>
    </message>
</context>
<context>
    <name>LightingSub2</name>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>单色</source>
        <translation>Uni</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="13"/>
        <source>循环</source>
        <translation>Cycle</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="58"/>
        <source>颜色</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub2.qml" line="113"/>
        <source>循环顺序</source>
        <translation>Ordre du cycle</translation>
    </message>
</context>
<context>
    <name>LightingSub3</name>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="56"/>
        <source>颜色</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingSub3.qml" line="79"/>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
</context>
<context>
    <name>LightingTab</name>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>静态</source>
        <translation>Statique</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>呼吸</source>
        <translation>Respiration</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>波浪</source>
        <translation>Vague</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="60"/>
        <source>关闭</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="221"/>
        <source>背景</source>
        <translation>Arrière-plan</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="224"/>
        <source>声卡接电时显示背景灯光</source>
        <translation>L’éclairage d’arrière-plan s’allume lorsque le VEXO Rovent K7 est sous tension.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="228"/>
        <source>效果</source>
        <translation>Effets</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="283"/>
        <source>输入</source>
        <translation>ENTRÉES</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="286"/>
        <source>话筒输入时，根据音量大小动态显示</source>
        <translation>L’éclairage réagit dynamiquement au niveau d’entrée du micro.</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="291"/>
        <source>颜色</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="309"/>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="322"/>
        <source>指示灯</source>
        <translation>Voyant</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="329"/>
        <source>麦克风增益</source>
        <translation>Gain du micro</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="342"/>
        <source>监听音量</source>
        <translation>Volume de monitoring</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="351"/>
        <source>麦克风/电脑音量监听比</source>
        <translation>Mix micro/PC</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="360"/>
        <source>静音</source>
        <translation>Muet</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="373"/>
        <source>其他</source>
        <translation>Autres</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="380"/>
        <source>亮度</source>
        <translation>Luminosité</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="402"/>
        <source>关闭灯光</source>
        <translation>Éteindre l’éclairage</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="420"/>
        <source>关闭显示屏时自动关灯</source>
        <translation>Éteindre automatiquement l’éclairage lorsque l’écran est éteint</translation>
    </message>
    <message>
        <location filename="../../ui/app/LightingTab.qml" line="443"/>
        <source>关闭RGB灯</source>
        <translation>Éteindre l’éclairage RGB</translation>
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
        <translation>Centre d’aide</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="189"/>
        <source>客服</source>
        <translation>Contacter l’assistance</translation>
    </message>
    <message>
        <location filename="../../ui/app/Main.qml" line="200"/>
        <source>设置</source>
        <translation>Paramètres</translation>
    </message>
</context>
<context>
    <name>MainSettings</name>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="212"/>
        <source>输出</source>
        <translation>SORTIES</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="249"/>
        <source>输入</source>
        <translation>ENTRÉES</translation>
    </message>
    <message>
        <location filename="../../ui/app/MainSettings.qml" line="286"/>
        <source>麦克风无法交给虚拟声卡，直播和监听中听不到麦克风</source>
        <translation>Le micro ne peut pas être transmis à la carte son virtuelle : il est muet dans le stream et l&apos;écoute</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="8"/>
        <source>有新版本可升级,是否重启并升级软件?</source>
        <translation>Une nouvelle version est disponible. Redémarrer et mettre à jour le logiciel maintenant ?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="9"/>
        <source>立即升级</source>
        <translation>Mettre à jour maintenant</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialog.qml" line="10"/>
        <source>取消</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>MessageDialogMgr</name>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="67"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="338"/>
        <source>立即升级</source>
        <translation>Mettre à jour maintenant</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="68"/>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="339"/>
        <source>取消</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="181"/>
        <source>有新版本可升级，是否重启并升级软件？</source>
        <translation>Une nouvelle version est disponible. Redémarrer et mettre à jour le logiciel maintenant ?</translation>
    </message>
    <message>
        <location filename="../../ui/MediaControls/MessageDialogMgr.qml" line="276"/>
        <source>VEXO Rovent K7 有新固件可升级，是否升级设备？</source>
        <translation>Un nouveau firmware est disponible pour le VEXO Rovent K7. Mettre à jour l’appareil maintenant ?</translation>
    </message>
</context>
<context>
    <name>MicrophoneTab</name>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="118"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="436"/>
        <source>原声</source>
        <translation>Naturel</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="119"/>
        <source>人声增强</source>
        <translation>Voix renforcée</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="120"/>
        <source>低切75Hz</source>
        <translation>Coupe-bas 75 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="121"/>
        <source>低切150Hz</source>
        <translation>Coupe-bas 150 Hz</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="122"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="440"/>
        <source>自定义</source>
        <translation>Personnalisé</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="123"/>
        <source>平坦</source>
        <translation>Plat</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="124"/>
        <source>中频增强</source>
        <translation>Renfort des médiums</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="125"/>
        <source>低中频增强</source>
        <translation>Renfort des bas-médiums</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="133"/>
        <source>关闭</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>XLR输入</source>
        <translation>Entrée XLR</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="268"/>
        <source>话筒</source>
        <translation>Micro</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="287"/>
        <source>增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>提高增益，避免声音过小。</source>
        <translation>Augmentez le gain pour éviter un son trop faible.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="288"/>
        <source>降低增益，避免声音失真。</source>
        <translation>Réduisez le gain pour éviter la distorsion.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="326"/>
        <source>自动增益</source>
        <translation>Gain automatique</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="327"/>
        <source>开启后，话筒音量将自动调节至最佳增益。</source>
        <translation>Une fois cette option activée, le volume du micro est automatiquement réglé sur le gain optimal.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="353"/>
        <source>开始检测</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="365"/>
        <source>静音</source>
        <translation>Muet</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="385"/>
        <source>48V幻象电源</source>
        <translation>Alimentation fantôme 48V</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="404"/>
        <source>音频增强</source>
        <translation>Amélioration audio</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="437"/>
        <source>播客</source>
        <translation>Podcast</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="438"/>
        <source>游戏</source>
        <translation>Jeu</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="439"/>
        <source>直播</source>
        <translation>Live</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="499"/>
        <source>AI降噪</source>
        <translation>Réduction du bruit par IA</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="500"/>
        <source>弱降噪可以在消除环境噪音的同时，保持高音质收音效果。强降噪可以更好的消除环境噪音，音质损失较弱降噪略大</source>
        <translation>La réduction faible élimine le bruit ambiant tout en préservant une captation de haute qualité. La réduction forte élimine plus efficacement le bruit ambiant, au prix d’une perte de qualité sonore légèrement supérieure.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="522"/>
        <source>弱降噪</source>
        <translation>Faible</translation>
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
        <translation>Anti-saturation</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="565"/>
        <location filename="../../ui/app/MicrophoneTab.qml" line="683"/>
        <source>用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音</source>
        <translation>Limite le volume maximal du signal audio. Une fois activée, cette option régule dynamiquement le volume du micro pour éviter les saturations soudaines.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="625"/>
        <source>压缩器</source>
        <translation>Compresseur</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="626"/>
        <source>压缩器用于控制音频信号的动态范围，开启后，可避免音量过高导致失真或听感刺耳。</source>
        <translation>Le compresseur contrôle la plage dynamique du signal audio. Une fois activé, il évite la distorsion ou un son agressif dus à un volume trop élevé.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="705"/>
        <source>均衡器</source>
        <translation>Égaliseur</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="706"/>
        <source>调节不同频率的音色，让你的声音更清晰、更有个性。</source>
        <translation>Réglez le timbre sur différentes fréquences pour rendre votre voix plus claire et plus personnelle.</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="749"/>
        <source>高</source>
        <translation>Élevé</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="750"/>
        <source>中</source>
        <translation>Moyen</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="751"/>
        <source>低</source>
        <translation>Faible</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>原声</source>
        <comment>enhancement preset</comment>
        <translation>Naturel</translation>
    </message>
    <message>
        <location filename="../../ui/app/MicrophoneTab.qml" line="447"/>
        <source>自定义</source>
        <comment>enhancement preset</comment>
        <translation>Manuel</translation>
    </message>
</context>
<context>
    <name>MonitorTab</name>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="65"/>
        <source>监听</source>
        <translation>Monitoring</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="83"/>
        <source>麦克风/电脑监听比</source>
        <translation>Mix micro/PC</translation>
    </message>
    <message>
        <location filename="../../ui/app/MonitorTab.qml" line="116"/>
        <source>监听音量</source>
        <translation>Volume de monitoring</translation>
    </message>
</context>
<context>
    <name>ResetWindow</name>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="14"/>
        <source>恢复出厂</source>
        <translation>Réinitialisation d’usine</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="77"/>
        <source>恢复出厂设置后，所有设置将恢复至默认状态，确定要恢复出厂设置吗？</source>
        <translation>La réinitialisation d’usine rétablira tous les paramètres par défaut. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="91"/>
        <source>设置中</source>
        <translation>Réinitialisation en cours</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="110"/>
        <source>成功</source>
        <translation>Opération réussie</translation>
    </message>
    <message>
        <location filename="../../ui/app/ResetWindow.qml" line="129"/>
        <source>取消</source>
        <translation>Annuler</translation>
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
        <translation>Enregistrement de l’écran sauvegardé</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="24"/>
        <source>设置</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="79"/>
        <source>关于 VEXO Velmora</source>
        <translation>À propos de VEXO Velmora</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="131"/>
        <source>正在检测更新</source>
        <translation>Recherche de mises à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="133"/>
        <source>新版本下载失败，请检查网络环境或稍后重试</source>
        <translation>Échec du téléchargement de la nouvelle version. Vérifiez votre connexion Internet ou réessayez plus tard.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="135"/>
        <source>新版本 %1 下载完成，重新启动以进行升级</source>
        <translation>La version %1 a été téléchargée. Redémarrez pour terminer la mise à jour.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="138"/>
        <source>正在下载新版本 %1</source>
        <translation>Téléchargement de la nouvelle version %1…</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="140"/>
        <source>当前已是最新版本</source>
        <translation>est à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="164"/>
        <source>重试</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="166"/>
        <source>立即更新</source>
        <translation>Mettre à jour maintenant</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="168"/>
        <source>检查更新</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="200"/>
        <source>自动安装最新版本</source>
        <translation>Installer automatiquement les mises à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="207"/>
        <source>如关闭自动安装，你仍会收到新版本提示，但需手动点击“立即升级”后才可升级</source>
        <translation>Si l’installation automatique est désactivée, vous serez toujours informé des nouvelles versions, mais vous devrez cliquer manuellement sur « Mettre à jour maintenant » pour effectuer la mise à jour.</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="221"/>
        <source>语言</source>
        <translation>Langue</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="254"/>
        <source>分析</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="294"/>
        <source>与VEXO分享使用数据</source>
        <translation>Partager les données d’utilisation avec VEXO</translation>
    </message>
    <message>
        <location filename="../../ui/app/SettingsWindow.qml" line="302"/>
        <source>隐私政策</source>
        <translation>Politique de confidentialité</translation>
    </message>
</context>
<context>
    <name>UpgradeWindow</name>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="18"/>
        <source>软件升级</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="56"/>
        <source>在升级过程中发生错误，建议您重新启动应用，或从官网下载最新版手动安装。</source>
        <translation>Une erreur s’est produite pendant la mise à jour. Redémarrez l’application ou téléchargez la dernière version sur le site officiel pour l’installer manuellement.</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="70"/>
        <source>前往官网下载</source>
        <translation>Télécharger sur le site officiel</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="80"/>
        <source>立即重启</source>
        <translation>Redémarrer maintenant</translation>
    </message>
    <message>
        <location filename="../../ui/app/UpgradeWindow.qml" line="99"/>
        <source>软件下载中...</source>
        <translation>Téléchargement du logiciel...</translation>
    </message>
</context>
<context>
    <name>WelcomeLayout</name>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="30"/>
        <source>升级成功</source>
        <translation>Mise à jour réussie</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="31"/>
        <source>升级失败</source>
        <translation>Échec de la mise à jour</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="32"/>
        <source>失败</source>
        <translation>Échec</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="33"/>
        <source>升级中</source>
        <translation>Mise à jour en cours</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="308"/>
        <source>连接你的 VEXO 设备</source>
        <translation>Connectez votre appareil VEXO</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="347"/>
        <source>已连接</source>
        <translation>Connecté</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="368"/>
        <source>VEXO Velmora 可将你的兼容设备变身为强大中枢
支持低延迟混音，体验高清音质，享受每一次声音表达</source>
        <translation>VEXO Velmora transforme vos appareils compatibles en une plateforme puissante.
Mixage à faible latence et son haute définition : chaque prise de parole devient un plaisir.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="378"/>
        <source>开启高清音质之旅</source>
        <translation>Commencer</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="441"/>
        <source>请不要断开设备连接或关闭应用。
升级期间监听比灯亮属于正常自检，不会修改设置。</source>
        <translation>Ne déconnectez pas l’appareil et ne fermez pas l’application.
L’allumage du voyant de mix pendant la mise à jour fait partie d’un autotest normal et ne modifie pas vos paramètres.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="442"/>
        <source>请不要断开设备连接或关闭应用</source>
        <translation>Ne déconnectez pas l’appareil et ne fermez pas l’application</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="460"/>
        <source>取消</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="470"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml" line="480"/>
        <source>重试</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：无法连接网络</source>
        <translation>Échec du téléchargement du firmware : pas de connexion Internet.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：服务器出错</source>
        <translation>Échec du téléchargement du firmware : erreur du serveur.</translation>
    </message>
    <message>
        <location filename="../../ui/app/WelcomeLayout.qml"/>
        <source>固件下载失败：文件已损坏</source>
        <translation>Échec du téléchargement du firmware : le fichier est endommagé.</translation>
    </message>
</context>
</TS>
