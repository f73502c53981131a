' Vexmora.VexmoraCtrl from VBScript: creation by ProgID and calls by name with script numbers (which
' arrive as 16-bit integers and must be converted) and strings. A script error ends cscript silently, so
' the test looks for the last line.
Option Explicit
Dim ctrl, failures
failures = 0

Sub Check(what, got, want)
    If got <> want Then
        WScript.Echo "FAIL " & what & ": " & got & ", want " & want
        failures = failures + 1
    End If
End Sub

Set ctrl = CreateObject("Vexmora.VexmoraCtrl")
Check "Begin", ctrl.Begin(), 0
Check "BeginStream", ctrl.BeginStream(5), 0
Check "BeginStream twice", ctrl.BeginStream(5), -1
Check "BeginStream, a large id", ctrl.BeginStream(305419896), 0
Check "ExistFileStatus", ctrl.ExistFileStatus(4660), -1
Check "StopFile", ctrl.StopFile(4660), -1
Check "BeginFile without video parameters", ctrl.BeginFile(5, "Q:\nowhere", 5, 10, 10), -2
Check "BeginFileEx on an unknown stream", ctrl.BeginFileEx(6, "Q:\nowhere", 5, 10, 10, 0), -1
Check "StopWithOutWait", ctrl.StopWithOutWait(), 0
Check "StopStream", ctrl.StopStream(5), 0
Check "StopStream twice", ctrl.StopStream(5), -1
Check "Stop", ctrl.Stop(), 0
Check "StopStream after Stop", ctrl.StopStream(305419896), -1
Set ctrl = Nothing

If failures = 0 Then WScript.Echo "VEXMORA VBSCRIPT PASS"
