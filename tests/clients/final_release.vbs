' Script code that reaches a collection during its final release: the engine releases the old
' object of a variable before the variable stops naming it, so an item's Class_Terminate that
' uses the variable calls into the collection while it is being destroyed. The host must survive,
' and the calls must find a valid empty collection.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Dim c, log, lateEnded

' Uses the collection it was stored in when it ends, and adds to it: an item that it releases in
' turn when it ends.
Class Terminator
  Private Sub Class_Terminate()
    On Error Resume Next
    log = log & "count " & c.Count & ";"
    If c.Exists("a") Then c.Remove "a"
    log = log & "exists " & c.Exists("a") & ";"
    c.Add "late", "late"
    c.Add New LateItem, "later"
    log = log & "count " & c.Count & ";"
    log = log & "error " & Err.Number & ";"
  End Sub
End Class

' Counts its end, and reads the collection then.
Class LateItem
  Private Sub Class_Terminate()
    On Error Resume Next
    lateEnded = lateEnded + 1
    log = log & "late " & c.Count & ";"
  End Sub
End Class

Sub Fill()
  c.Add "one", "a"
  c.Add New Terminator, "t"
  c.Add "two", "b"
End Sub

Const kSeen = "count 0;exists False;count 2;error 0;late 0;"

' The variable set to Nothing.
log = ""
lateEnded = 0
Set c = CreateObject("Kestrow.CKestrow")
Fill
Set c = Nothing
CheckText "Set c = Nothing: the item ends and sees an empty collection", log, kSeen
Check "Set c = Nothing: what it added is released", lateEnded = 1

' The variable given a new collection.
log = ""
lateEnded = 0
Set c = CreateObject("Kestrow.CKestrow")
Fill
Set c = CreateObject("Kestrow.CKestrow")
CheckText "Set c = a new collection: the item ends during the release", Left(log, 8), "count 0;"
Set c = Nothing
Check "Set c = a new collection: what it added is released", lateEnded = 1

Finish
