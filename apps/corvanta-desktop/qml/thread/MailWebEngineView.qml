import QtQuick
import QtQuick.Controls.Basic
import QtWebEngine
import Corvanta.Thread

// One pooled mail web view: page scripts, plugins, WebGL, storage, prefetching, dropping and
// window opening off, unknown schemes refused. Every navigation, new window and load report
// goes through the guard (MailWebView), which holds the navigation lock.
WebEngineView {
    id: view

    required property MailWebView guard

    visible: false
    backgroundColor: "transparent"

    settings.javascriptEnabled: false
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.javascriptCanPaste: false
    settings.allowWindowActivationFromJavaScript: false
    settings.localStorageEnabled: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    settings.pluginsEnabled: false
    settings.pdfViewerEnabled: false
    settings.webGLEnabled: false
    settings.accelerated2dCanvasEnabled: false
    settings.dnsPrefetchEnabled: false
    settings.hyperlinkAuditingEnabled: false
    settings.navigateOnDropEnabled: false
    settings.autoLoadIconsForPage: false
    settings.touchIconsEnabled: false
    settings.errorPageEnabled: false
    settings.fullScreenSupportEnabled: false
    settings.screenCaptureEnabled: false
    settings.allowRunningInsecureContent: false
    settings.allowGeolocationOnInsecureOrigins: false
    settings.focusOnNavigationEnabled: false
    settings.showScrollBars: false
    settings.webRTCPublicInterfacesOnly: true
    settings.unknownUrlSchemePolicy: WebEngineSettings.AllowUnknownUrlSchemesFromUserInteraction

    onNavigationRequested: request => view.guard.decideNavigation(request)
    onNewWindowRequested: request => view.guard.decideNewWindow(request)
    onLoadingChanged: info => view.guard.loadingChanged(info.url, info.status)
    onWidthChanged: view.guard.widthChanged()
    onLinkHovered: hoveredUrl => view.guard.linkHovered(hoveredUrl)
    onFeaturePermissionRequested: (origin, feature) => view.grantFeaturePermission(origin, feature, false)
    onFileDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onAuthenticationDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onJavaScriptDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onColorDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onSelectClientCertificate: selection => selection.selectNone()
    onContextMenuRequested: request => {
        request.accepted = true
        menu.linkUrl = request.linkUrl
        menu.popup()
    }

    // A script of the application, run in its own world; the answer goes to the guard.
    function evaluate(script, token) {
        view.runJavaScript(script, WebEngineScript.ApplicationWorld,
                           result => view.guard.evaluated(token, result))
    }

    Menu {
        id: menu
        objectName: "mailWebView.contextMenu"
        property url linkUrl

        MenuItem {
            text: qsTr("Copy")
            onTriggered: view.triggerWebAction(WebEngineView.Copy)
        }
        MenuItem {
            text: qsTr("Copy Link")
            enabled: menu.linkUrl.toString() !== ""
            onTriggered: view.triggerWebAction(WebEngineView.CopyLinkToClipboard)
        }
        MenuItem {
            text: qsTr("Open Link")
            enabled: menu.linkUrl.toString() !== ""
            onTriggered: view.guard.openLinkFromMenu(menu.linkUrl)
        }
        MenuItem {
            text: qsTr("Select All")
            onTriggered: view.triggerWebAction(WebEngineView.SelectAll)
        }
    }
}
