' Script code that runs inside a member and acts on the very collection it was called from: a
' default property read while an argument is converted, and an item's Class_Terminate. The host
' must survive, and the collection must stay consistent.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Dim c, log

Function Contents(col)
  Dim i, s
  s = ""
  For i = 1 To col.Count
    If i > 1 Then s = s & ","
    s = s & col.Key(i)
  Next
  Contents = s
End Function

' Removes "a" when its default property is read.
Class Remover
  Public Default Property Get Value
    If c.Exists("a") Then c.Remove "a"
    Value = 2
  End Property
End Class

' Clears the collection and adds an item when its default property is read.
Class Refiller
  Public Default Property Get Value
    c.Clear
    c.Add "new", "n"
    Value = 1
  End Property
End Class

' Adds the key "dup" when its default property is read.
Class Adder
  Public Default Property Get Value
    If Not c.Exists("dup") Then c.Add "first", "dup"
    Value = 1
  End Property
End Class

' Reads the collection when it is released.
Class Reader
  Private Sub Class_Terminate
    On Error Resume Next
    log = log & "count " & c.Count & ";"
    log = log & "exists " & c.Exists("k") & ";"
    Dim k
    k = c.Key(2)
    log = log & "key " & Hex(Err.Number) & ";"
    Err.Clear
  End Sub
End Class

Sub Fill(col)
  col.Add "one", "a"
  col.Add "two", "b"
  col.Add "three", "c"
End Sub

Dim progId
For Each progId In Array("Kestrow.CKestrow", "Kestrow.CCollectionString")
  ' Move: the target's default property removes the item to move.
  Set c = CreateObject(progId)
  Fill c
  On Error Resume Next
  c.Move "a", New Remover
  Check progId & " Move after its item is removed: not found", Err.Number = ErrNotFound
  On Error GoTo 0
  Check progId & " Move left the rest in order", Contents(c) = "b,c"

  ' Move: the target's default property clears the collection and adds.
  Set c = CreateObject(progId)
  Fill c
  On Error Resume Next
  c.Move "a", , New Refiller
  Check progId & " Move after Clear and Add: not found", Err.Number = ErrNotFound
  On Error GoTo 0
  Check progId & " Move left the refilled collection", Contents(c) = "n"
  c.Add "more", "m"
  Check progId & " collection usable after", Contents(c) = "n,m" And c("m") = "more"

  ' Add: Before's default property adds the same key.
  Set c = CreateObject(progId)
  Fill c
  On Error Resume Next
  c.Add "second", "dup", , New Adder
  Check progId & " Add of a key added meanwhile: duplicate", Err.Number = ErrDuplicate
  Err.Clear
  c.Remove "dup"
  Check progId & " the key is there once", Err.Number = 0 And Not c.Exists("dup")
  Err.Clear
  c.Remove "dup"
  Check progId & " and not twice", Err.Number = ErrNotFound
  On Error GoTo 0
Next

' Clear: an item's Class_Terminate reads the collection and finds it empty.
Set c = CreateObject("Kestrow.CKestrow")
c.Add "x", "k"
c.Add New Reader, "r"
c.Add "y", "z"
log = ""
c.Clear
Check "Class_Terminate during Clear sees an empty collection", log = "count 0;exists False;key " & Hex(ErrNotFound) & ";"
c.Add "after", "k"
Check "usable after Clear", c.Count = 1 And c("k") = "after"

' Remove: the removed item's Class_Terminate sees it gone.
Set c = CreateObject("Kestrow.CKestrow")
c.Add "x", "a"
c.Add New Reader, "k"
log = ""
c.Remove "k"
Check "Class_Terminate during Remove", log = "count 1;exists False;key " & Hex(ErrNotFound) & ";"

Finish
