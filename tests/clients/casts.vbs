' GCasts from VBScript: each function hands back the same object through another interface,
' which then dispatches its own members by name.
Option Explicit
' The checks, Finish and the error numbers come from prelude.vbs, which scripts/client-test
' puts here.

Dim g, c, s, vb, back, n, x
Set g = CreateObject("Kestrow.GCasts")
Set c = CreateObject("Kestrow.CKestrow")
c.Add "one", "K1", "tag one"

' The settings interface, called by name with its own members.
Set s = g.IKestrowSettings(c)
Check "settings read", s.HashSize = 2048 And s.ItemChunkSize = 512
s.ItemChunkSize = 64
s.ChangeSettings , , 128
Check "settings written", s.ItemChunkSize = 64 And s.HashLookupChunkSize = 128

' The host's collection interface: the own members, with the empty tag.
Set vb = g.Collection(c)
vb.Add "two", "K2"
Check "host collection members", vb.Count = 2 And vb("k2") = "two" And vb(1) = "one"
Check "added without a tag", c.Tag("K2") = ""
vb.Remove "K1"
Check "host collection Remove", c.Count = 1

' Back to the default interface: the same object.
Set back = g.CKestrow(vb)
Check "same object", back Is c
back.Add "three"
Check "used through the cast", c.Count = 2

' Nothing gives Nothing.
Set n = g.CKestrow(Nothing)
Check "null reference", n Is Nothing
Set n = g.IKestrowSettings(Nothing)
Check "null reference to settings", n Is Nothing

' Interfaces the collection does not implement are refused.
On Error Resume Next
Set x = g.CCollectionString(c)
Check "no string view of CKestrow", Err.Number = 13
Err.Clear
Set x = g.IKestrowItem(c)
Check "not an item", Err.Number = 13
Err.Clear
Set x = g.IKestrowSite(c)
Check "not a site", Err.Number = 13
Err.Clear
On Error GoTo 0

' The settings errors carry the collection's source.
On Error Resume Next
s.HashSize = 10
Check "settings error", Err.Number = &H80041F42 And Err.Source = "Kestrow.CKestrow"
Err.Clear
On Error GoTo 0

Finish
