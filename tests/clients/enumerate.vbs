' For Each over CKestrow from VBScript: both directions, a snapshot that changes inside the loop
' do not disturb (removing every item, a change in an inner loop), Exit For, nested loops, and
' the collection outliving the client's reference.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Function Walk(c)
  Dim v, s
  s = ""
  For Each v In c
    s = s & v
  Next
  Walk = s
End Function

Dim c, v, w, s, i
Set c = CreateObject("Kestrow.CKestrow")
Check "empty collection", Walk(c) = ""
c.Add "a", "A"
c.Add "b", "B"
c.Add "c", "C"
Check "forwards", Walk(c) = "abc"
c.EnumDirection = 1
Check "backwards", Walk(c) = "cba"
c.EnumDirection = 0

' Changes inside the loop are not seen by it.
s = ""
For Each v In c
  s = s & v
  If v = "a" Then
    c.Remove "B"
    c.Add "d", "D"
    c.Item("C") = "changed"
  End If
Next
Check "snapshot", s = "abc"
Check "changes made", Walk(c) = "achangedd"

' Clearing inside the loop, and Exit For.
s = ""
For Each v In c
  s = s & v
  c.Clear
Next
Check "clear inside the loop", s = "achangedd" And c.Count = 0
c.Add 1
c.Add 2
c.Add 3
s = ""
For Each v In c
  s = s & v
  If v = 2 Then Exit For
Next
Check "Exit For", s = "12"

' Nested loops are independent.
s = ""
For Each v In c
  For Each w In c
    s = s & v & w & " "
  Next
Next
Check "nested", s = "11 12 13 21 22 23 31 32 33 "

' Removing every item inside the loop, the commonest change made during one.
Dim d
Set d = CreateObject("Kestrow.CKestrow")
For i = 1 To 5
  d.Add i, "K" & i
Next
s = ""
For Each v In d
  s = s & v
  d.Remove 1
Next
Check "remove inside the loop", s = "12345" And d.Count = 0

' A change in an inner loop: the outer loop keeps its items, a later loop sees the change.
For i = 1 To 3
  d.Add i
Next
s = ""
For Each v In d
  For Each w In d
    If v = 1 And w = 1 Then d.Add 4
    s = s & w
  Next
  s = s & v & " "
Next
Check "change in an inner loop", s = "1231 12342 12343 " And Walk(d) = "1234"

' Objects come out as the same objects.
Dim inner
Set inner = CreateObject("Kestrow.CKestrow")
inner.Add "x"
c.Add inner
i = 0
For Each v In c
  If IsObject(v) Then
    i = i + 1
    Check "same object", v Is inner
  End If
Next
Check "one object", i = 1

' The host's collection interface enumerates too.
Set w = CreateObject("Kestrow.GCasts").Collection(c)
s = ""
For Each v In w
  If Not IsObject(v) Then s = s & v
Next
Check "through the host's collection interface", s = "123"

' The loop keeps the collection alive after the client lets go of it.
s = ""
For Each v In c
  Set c = Nothing
  If Not IsObject(v) Then s = s & v
Next
Check "collection outlives its reference", s = "123"

Finish
